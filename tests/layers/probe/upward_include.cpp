// Stands in for a file of a lower layer that includes the link
// controller's header; the build finds it only above the controller.
#include "ale/link/ale_ctrl.h"

int layer_probe_state() { return ale_link_state(); }
