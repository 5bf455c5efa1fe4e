// platform_posix: what the two POSIX platform files share. Not for use
// outside the platform layer.
#pragma once

#include <signal.h>

// The signals that end a run (SIGINT, SIGTERM, SIGHUP, SIGPIPE), as a set.
sigset_t ending_signal_set();
