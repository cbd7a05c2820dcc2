// Order of the library's static objects. Objects marked CORVANE_LOAD_STATIC are
// constructed before the library entry (library_entry.cpp) calls InitInstance
// and destroyed after it has called ExitInstance.
#pragma once

#define CORVANE_LOAD_STATIC __attribute__((init_priority(1000)))
#define CORVANE_ENTRY_PRIORITY 2000
