// A shared library that exports something other than BootDll.
extern "C" int NotTheEntry() {
    return 0;
}
