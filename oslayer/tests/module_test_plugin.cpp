// A module the tests load by full path.
extern "C" int oslayer_test_plugin_answer() { return 42; }
