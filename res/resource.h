/* Resource and control IDs, shared by the resource script and the program. */
#ifndef VELTRAX_RESOURCE_H
#define VELTRAX_RESOURCE_H

#define IDI_APPICON 104

#define IDC_START 1001
#define IDC_BROWSE 1002
#define IDC_PASSWD 1003
#define IDC_ENCODE 1004
#define IDC_DECODE 1005
#define IDC_HIDEPASSWD 1006

#endif
