// Built only by the include path tests: one header, named by the test, on a library's own
// include paths.
#include INCLUDE_PROBE_HEADER
