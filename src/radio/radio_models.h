// The radio model table: every RadioModel value 0..121 with the name the
// options dialog shows and the command family that drives it, and beside
// it the families' operations tables (radio_ops.h).
#pragma once

#include "radio/radio.h"

// Command families. Each has its table of operations (radio_ops.h), found
// through its models' rows.
enum RadioFamily : int {
    FAMILY_NONE = 0,  // unassigned values: every operation sends nothing
    FAMILY_CIV,       // Icom CI-V, its receivers and the TT586
    FAMILY_CODAN,
    FAMILY_DX77T,
    FAMILY_PICOA,  // Icom marine sentences
    FAMILY_JST245,
    FAMILY_K505DSP,
    FAMILY_KENWOOD,
    FAMILY_SGC2000,
    FAMILY_YAESU,  // five-byte commands, FT897 included
    FAMILY_FTDX9000,
    FAMILY_VR5000,
    FAMILY_HF2050,
    FAMILY_NRD,
    FAMILY_WJ8711,
    FAMILY_HF90M,
    FAMILY_RF350,
    FAMILY_RF5022,
    FAMILY_TT516,
    FAMILY_TT538,  // TT538 and RX350
    FAMILY_TT550,
    FAMILY_TT585,
    FAMILY_RA67XX,  // RA6790GM, RA6830JD
    FAMILY_PCR,
    FAMILY_R3030,
    FAMILY_RX320,
    FAMILY_RX33X,
    FAMILY_RF590,
    FAMILY_EK890,
    FAMILY_SKANTI,
    FAMILY_AR7030,
    FAMILY_DRAKER8,
    FAMILY_TCI8174,
    FAMILY_NO_RADIO,  // 118 NONE: the port is opened for its lines only
    FAMILY_GENERIC,   // 120: the generic radio command file
    FAMILY_DLL,       // 121: the plug-in radio library
};

struct RadioModelRow {
    int value;         // RadioModel 0..121
    const char* name;  // as the options dialog shows it
    RadioFamily family;
};

// The row of a model value; values outside 0..121 get the row of 0.
const RadioModelRow& radio_model_row(int model);
RadioFamily radio_model_family(int model);
const char* radio_model_name(int model);
