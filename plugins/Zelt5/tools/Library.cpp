// libodsplugtools.so: the runner's parts come whole from its static
// library; only the two entry points marked for export leave the module.
