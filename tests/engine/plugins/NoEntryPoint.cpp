// A shared object in the plug-ins folder that exports neither the factory nor the version.
extern "C" __attribute__((visibility("default"))) int caldraneFixtureWithoutEntryPoint() { return 42; }
