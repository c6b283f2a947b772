// Run-time options of the sanitizer build, compiled into every test program of it so that
// test discovery, ctest and a program started by hand all check the same way. Settings in
// the ASAN_OPTIONS / LSAN_OPTIONS / UBSAN_OPTIONS / TSAN_OPTIONS environment variables still
// override them. Each build reads only the functions of the sanitizers it carries.
// Each option is here for a reason written beside it; what is suppressed, and why, is in the
// .supp file of each tool.

#ifndef SANITIZER_SUPP_DIR
#error "SANITIZER_SUPP_DIR must name the folder of the suppression files"
#endif

extern "C" {

const char *__asan_default_options()
{
   // strict_init_order / check_initialization_order: our libraries have static
   //   initialisers (dictionary registration), so order faults between them are caught.
   // detect_stack_use_after_return: stale pointers to locals, e.g. a proxy left on a
   //   temporary.
   // allow_user_segv_handler=0: ROOT's TUnixSystem installs its own SIGSEGV/SIGBUS/SIGFPE
   //   handlers at start-up (they print a backtrace through gdb); with this setting ASan
   //   keeps those signals and reports a wild access with its own symbolised stack.
   return "strict_init_order=1:check_initialization_order=1:detect_stack_use_after_return=1"
          ":allow_user_segv_handler=0"
          ":suppressions=" SANITIZER_SUPP_DIR "/asan.supp";
}

const char *__lsan_default_options()
{
   return "suppressions=" SANITIZER_SUPP_DIR "/lsan.supp:print_suppressions=0";
}

const char *__ubsan_default_options()
{
   // halt_on_error: the checks are compiled recoverable so that suppressions can work at
   // all; every report that is not suppressed still ends the program with an error.
   return "halt_on_error=1:print_stacktrace=1:report_error_type=1"
          ":suppressions=" SANITIZER_SUPP_DIR "/ubsan.supp";
}

const char *__tsan_default_options()
{
   // halt_on_error / exitcode: the first report that is not suppressed ends the program
   //   with an error, so a race can never pass as a warning in a green run.
   // second_deadlock_stack: both stacks of a lock-order report.
   // history_size=4: older accesses stay known, for reports with both stacks complete.
   return "halt_on_error=1:exitcode=66:second_deadlock_stack=1:history_size=4"
          ":suppressions=" SANITIZER_SUPP_DIR "/tsan.supp";
}
}
