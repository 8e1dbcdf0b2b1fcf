// Version of the host library, for the program's banner.
extern "C" const char* kanhost_version() { return "1.1"; }
