// The frame mode of the current transaction: 0 NORMAL (2G frame) or
// 1 ALTERNATE (AQC-ALE frame). The call senders set it from the AQC-ALE
// setting; the composers read it to close AQC message words with a CRC word.
#pragma once

int ale_frame_mode();
// Stores the mode and shows "NORMAL" or "ALTERNATE" in the window's
// frame-mode field. Values other than 1 are taken as NORMAL.
void ale_set_frame_mode(int mode);
