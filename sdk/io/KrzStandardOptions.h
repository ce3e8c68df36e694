// The standard import and export option trees that every settings object holds before any
// format adds its own: groups, shared options and their defaults, in a fixed creation order.
// Rebuilding reuses every option by name and sets its default again.
#pragma once

#include "foundation/KrzString.h"

namespace krzsdk {

class KrzIOSettings;

// The import (true) or export (false) base tree, its options and its "FileFormat" group. Rows
// whose parent group is missing are skipped.
void KrzBuildStandardIOSettings(KrzIOSettings* settings, bool import) noexcept;

// The server named in the "PluginVersionsURL" options ("https://" + server +
// "/us/krz/versions/krzversion.xml"); nothing in the SDK fetches it. Null or empty restores the
// default; a server of 256 bytes or more is refused (false, unchanged). Process-wide and
// unlocked: set it before settings objects are built.
bool KrzSetPluginVersionsServer(const char* server) noexcept;
KrzString KrzGetPluginVersionsServer() noexcept;
KrzString KrzGetPluginVersionsURL() noexcept;

} // namespace krzsdk
