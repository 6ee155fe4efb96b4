// The link, data and message machines of the data link.
#include "datalink/fs1052/fs1052.h"

void Fs1052Link::fs1052_lsm(int event) {
    CriticalLock lock(cs_);
    if (event != FS_EV_POLL) fs1052_log("LSM STATE %d EVENT %d\n", lsm_, event);
}

void Fs1052Link::fs1052_dsm(int event) {
    CriticalLock lock(cs_);
    if (event != FS_EV_POLL) fs1052_log("DSM STATE %d EVENT %d\n", dsm_, event);
}

void Fs1052Link::fs1052_msm(int event) {
    CriticalLock lock(cs_);
    if (event != FS_EV_POLL) fs1052_log("MSM STATE %d EVENT %d\n", msm_, event);
}
