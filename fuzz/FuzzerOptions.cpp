// Linked into the libFuzzer binaries only. A finding of UndefinedBehaviorSanitizer ends the
// run as a crash does, so libFuzzer saves the input that caused it: the libraries may have
// been compiled with recoverable checks, which print a report and go on otherwise.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
