// kiv::Key: a keyboard key code of the host (the letters are their upper-case character codes,
// 'C' = 67). Stand-in for the Quv_Platform enumeration; no key names are listed.
#pragma once

namespace kiv {

enum Key : int {};

} // namespace kiv
