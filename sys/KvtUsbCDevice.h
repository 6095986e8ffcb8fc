// The device class: one per instrument. Each read or write is one bulk transfer of at most
// the pipe's maximum transfer size; the one control code resets the instrument's port.
#pragma once
#include "kit/kit.h"

class KvtUsbCDevice;

// One per submitted read or write, from nonpaged pool; freed by the completion routine on every path.
struct TransferContext {
  PURB pUrb;
  KvtUsbCDevice* pClass;
};

class KvtUsbCDevice : public KPnpDevice {
 public:
  KvtUsbCDevice(PDEVICE_OBJECT Pdo, ULONG Unit);
  ~KvtUsbCDevice() override = default;
  void DeleteHook() override { delete this; }

  NTSTATUS Create(KIrp I) override;
  NTSTATUS Close(KIrp I) override;
  NTSTATUS Read(KIrp I) override;
  NTSTATUS Write(KIrp I) override;
  NTSTATUS DeviceControl(KIrp I) override;
  NTSTATUS CleanUp(KIrp I) override;
  NTSTATUS SystemControl(KIrp I) override;
  NTSTATUS OnStartDevice(KIrp I) override;
  NTSTATUS OnStopDevice(KIrp I) override;
  NTSTATUS OnRemoveDevice(KIrp I) override;
  NTSTATUS DefaultPnp(KIrp I) override;
  NTSTATUS DefaultPower(KIrp I) override;
  NTSTATUS OnDevicePowerUp(KIrp I) override;
  NTSTATUS OnDeviceSleep(KIrp I) override;

  NTSTATUS KVTUSBC_IOCTL_800_Handler(KIrp I);
  static NTSTATUS TransferCompleteThunk(PDEVICE_OBJECT DeviceObject, PIRP Irp, void* Context);
  NTSTATUS TransferComplete(KIrp I, TransferContext* Context);

  ULONG m_Unit = 0;
  KUsbLowerDevice m_Lower;
  KUsbInterface m_Interface;
  KUsbPipe m_ReadPipe;
  KUsbPipe m_WritePipe;

 private:
  NTSTATUS SubmitTransfer(KIrp I, KUsbPipe& Pipe, ULONG Length, bool bIn);
};
