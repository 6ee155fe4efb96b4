// Limits of the values an operator enters, shared by the dialogs and the
// text commands so that both paths take and refuse the same values.
#pragma once

// Channel frequencies, Hz: what the radios tune.
constexpr long long kChannelRxMinHz = 1500000;
constexpr long long kChannelMaxHz = 1000000000;
// The channel fields after the frequencies and modes.
constexpr int kChannelGroupMaskMax = 0xFFFF;  // one bit per scan group
constexpr int kChannelAntennaMax = 10;
constexpr int kChannelAudioMax = 100;
constexpr int kChannelKeyMax = 4;
constexpr int kChannelUsageMax = 2;
// Turnaround and tune times of an other address, ms.
constexpr int kOtherTimeMaxMs = 10000;
