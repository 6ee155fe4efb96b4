// Stands in for a file of the core layer that climbs out of its folder to
// the link controller's header by a relative path; the build finds it only
// where the controller's folder is in the layer's.
#include "../ale/link/ale_ctrl.h"

int layer_probe_relative_state() { return ale_link_state(); }
