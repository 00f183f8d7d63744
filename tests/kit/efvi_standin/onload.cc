// Stand-in for the onload library: only the installed version text, which the engine reads
// through dlsym.
extern "C" {
__attribute__((visibility("default"))) const char* onload_version = ONLOAD_VERSION;
}
