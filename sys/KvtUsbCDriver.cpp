/*
 * Loads the driver's optional Parameters values at start and creates one device object per bus
 * device, numbering them in the order they are added.
 */
#include "KvtUsbCDriver.h"
#include "KvtUsbCDevice.h"

NTSTATUS KvtUsbCDriver::DriverEntry(PUNICODE_STRING RegistryPath) {
  // Length counts bytes, so halving it gives UTF-16 code units; a null string or buffer gives an
  // empty path.
  std::u16string path = RegistryPath && RegistryPath->Buffer
                            ? std::u16string(RegistryPath->Buffer, RegistryPath->Length / 2)
                            : std::u16string();
  KRegistryKey Params(path, u"Parameters", KEY_READ);
  if (NT_SUCCESS(Params.LastError())) LoadRegistryParameters(Params);
  m_Unit = 0;
  Params.Close();
  return STATUS_SUCCESS;  // a missing key or value is no failure
}

void KvtUsbCDriver::LoadRegistryParameters(KRegistryKey& Params) {
  m_BreakOnEntry = 0;
  Params.QueryValue(u"BreakOnEntry", m_BreakOnEntry);
}

NTSTATUS KvtUsbCDriver::AddDevice(PDEVICE_OBJECT Pdo) {
  auto* pDevice = new (nullptr, FILE_DEVICE_UNKNOWN, nullptr, 0, DO_DIRECT_IO | DO_POWER_PAGABLE)
      KvtUsbCDevice(Pdo, m_Unit);
  if (!pDevice) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = pDevice->ConstructorStatus();
  if (!NT_SUCCESS(status)) {
    delete pDevice;
    return status;
  }
  // Counted only after construction succeeds, so a failed add uses up no unit number.
  m_Unit++;
  pDevice->ReportNewDevicePowerState(PowerDeviceD0);
  return status;
}
