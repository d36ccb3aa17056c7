// Resource and control IDs of the control panel, shared by its resource script, its window code
// and the programs that read its controls.
#pragma once

#define IDD_PANEL 100

// Value fields, each right after the label that names it (screen readers take that label as its name).
#define IDC_DEVICE 1001
#define IDC_DRIVER_STATE 1002
#define IDC_SAMPLE_RATE 1003
#define IDC_STREAM_FORMAT 1004
#define IDC_BUFFER 1005
#define IDC_BIT_DEPTH_IN_USE 1006
#define IDC_SAMPLE_RATES 1007
#define IDC_NATIVE_DSD 1008
#define IDC_BIT_DEPTHS 1009
// Settings.
#define IDC_BUFFER_PERIOD 1010
#define IDC_BUFFER_SAMPLES 1011
#define IDC_BIT_DEPTH 1012
#define IDC_SETTINGS_NOTE 1013
#define IDC_RESET 1014
