// Translation unit of the Quv_Krz shared library; the library's content is
// the whole scene SDK (linked in as a whole archive) and the host-side code
// that joins this folder.
