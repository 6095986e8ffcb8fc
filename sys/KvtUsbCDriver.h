// The driver class: one instance per loaded image; counts the devices it has added.
#pragma once
#include "kit/kit.h"

class KvtUsbCDriver : public KDriver {
 public:
  NTSTATUS DriverEntry(PUNICODE_STRING RegistryPath) override;
  NTSTATUS AddDevice(PDEVICE_OBJECT Pdo) override;
  void LoadRegistryParameters(KRegistryKey& Params);

  ULONG m_Unit = 0;          // devices added since load; never decremented
  ULONG m_BreakOnEntry = 0;  // read at load, used by nothing
};

// Start-up routines of the image.
NTSTATUS StartDriverObject(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);
KDriver* CreateDriverObject();
void SetupDispatchTable(KDriver* Driver);
