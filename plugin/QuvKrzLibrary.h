// The registrations the Quv_Krz library makes when it loads: the point-cloud factory, then the
// scene-file factory, in that order, once per process.
#pragma once

namespace kiv {

// Runs the registrations the first time; later calls do nothing. True.
bool registerQuvKrzFactories();

} // namespace kiv
