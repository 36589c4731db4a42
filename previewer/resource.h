// Resource and command identifiers of KvView.
#pragma once

#define IDD_ABOUTBOX 103
#define IDM_ABOUT 104
#define IDM_EXIT 105
#define IDI_KVVIEW 107
#define IDC_KVVIEW 109
#define IDC_ABOUT_VERSION 1000
#define IDC_ABOUT_TEXT 1001
#define IDM_ALWAYS_ON_TOP 32771
