// Connects the acquisition commands and the acquisition timer to a main
// window, and the serial pieces they drive.
#pragma once

class FrmCom;

// Creates Timetime1 and wires mnuComSet, mnuAcquire, mnuautoget and mnustop.
void wireAcquisition(FrmCom& w);

// The serial side of Get Data and of the port settings command.
void showSerialReceive(FrmCom& w);
void showPortSettings(FrmCom& w);
void closeSerialPort();

// The program is ending: automatic acquisition stops and a receive in
// progress is cancelled as its Cancel button would, without waiting for the
// read under way.
void cancelTransfersForProgramEnd();
void cancelSerialReceiveForProgramEnd();
