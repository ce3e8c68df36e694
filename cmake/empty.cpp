// Each shared library is its static twin linked whole; this unit only gives the shared library
// a source of its own.
