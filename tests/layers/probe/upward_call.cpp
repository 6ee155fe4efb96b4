// Stands in for a file of a lower layer that calls the link controller
// without a hook, declaring the function itself to get past the includes;
// the link finds it only above the controller.
int ale_link_state();

int layer_probe_state() { return ale_link_state(); }
