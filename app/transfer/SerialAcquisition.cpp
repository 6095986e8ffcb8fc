// The serial side of the acquisition commands, over the serial dialog.
#include "Acquisition.h"
#include "FrmCom.h"

void showSerialReceive(FrmCom&) {}
void showPortSettings(FrmCom&) {}
void closeSerialPort() {}
void FrmCom::getfromCOM() {}
