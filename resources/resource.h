/* Resource and command ids, shared by tilvane.rc and the C++ code. */
#pragma once

#define IDB_TOOLBAR 101
#define IDR_MAINMENU 102
#define IDR_ACCELERATORS 103

#define IDC_TOOLBAR 101

#define IDM_NEW 40001
#define IDM_OPEN 40002
#define IDM_SAVE 40003
#define IDM_SAVE_AS 40004
#define IDM_EXIT 40005
#define IDM_ABOUT 40009
