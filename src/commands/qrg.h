// Command files (QRG files): loading them through the interpreter and
// dumping the station's tables as one.
#pragma once

// Runs every line of the file through the interpreter.
void qrg_load_file(const char* path);
// Writes the own, other, net and channel tables and the scan-group labels
// as command lines that rebuild them. Returns 1 when the file was written.
int qrg_dump_file(const char* path);

void mmi_cmd_load(char** tokens, int count);
void mmi_cmd_save(char** tokens, int count);
void mmi_print_help_topic(const char* topic);
