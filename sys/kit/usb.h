// USB bus interface as the driver sees it: descriptors, URBs and the internal control codes.
#pragma once
#include "wdm.h"
#include <vector>

constexpr ULONG IOCTL_INTERNAL_USB_SUBMIT_URB = 0x00220003;
constexpr ULONG IOCTL_INTERNAL_USB_RESET_PORT = 0x00220007;

constexpr USHORT URB_FUNCTION_SELECT_CONFIGURATION = 0x0000;
constexpr USHORT URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x0009;
constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x000B;

constexpr ULONG USBD_TRANSFER_DIRECTION_IN = 0x1;
constexpr ULONG USBD_SHORT_TRANSFER_OK = 0x2;

constexpr UCHAR USB_DEVICE_DESCRIPTOR_TYPE = 1, USB_CONFIGURATION_DESCRIPTOR_TYPE = 2,
                USB_INTERFACE_DESCRIPTOR_TYPE = 4, USB_ENDPOINT_DESCRIPTOR_TYPE = 5;

using USBD_STATUS = int32_t;
constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0;
constexpr USBD_STATUS USBD_STATUS_STALL_PID = static_cast<USBD_STATUS>(0xC0000004);
constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = static_cast<USBD_STATUS>(0xC0000005);
constexpr USBD_STATUS USBD_STATUS_BABBLE_DETECTED = static_cast<USBD_STATUS>(0xC0000012);
constexpr USBD_STATUS USBD_STATUS_INVALID_PIPE_HANDLE = static_cast<USBD_STATUS>(0x80000600);
constexpr USBD_STATUS USBD_STATUS_CANCELED = static_cast<USBD_STATUS>(0xC0010000);
constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = static_cast<USBD_STATUS>(0xC0007000);

using USBD_PIPE_HANDLE = void*;
using USBD_INTERFACE_HANDLE = void*;
using USBD_CONFIGURATION_HANDLE = void*;

struct _URB_HEADER {
  USHORT Length;
  USHORT Function;
  USBD_STATUS Status;
};

struct _URB_BULK_OR_INTERRUPT_TRANSFER {
  _URB_HEADER Hdr;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG TransferFlags;
  ULONG TransferBufferLength;  // in: asked; out: moved
  void* TransferBuffer;
  PMDL TransferBufferMDL;
  void* UrbLink;
};

struct _URB_CONTROL_DESCRIPTOR_REQUEST {
  _URB_HEADER Hdr;
  ULONG TransferBufferLength;  // in: room; out: bytes returned
  void* TransferBuffer;
  UCHAR Index;
  UCHAR DescriptorType;
};

struct USBD_PIPE_INFORMATION {
  USHORT MaximumPacketSize;
  UCHAR EndpointAddress;
  UCHAR Interval;
  int PipeType;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG MaximumTransferSize;
  ULONG PipeFlags;
};

struct USBD_INTERFACE_INFORMATION {
  USHORT Length;
  UCHAR InterfaceNumber;
  UCHAR AlternateSetting;
  USBD_INTERFACE_HANDLE InterfaceHandle;
  ULONG NumberOfPipes;  // filled by the bus driver
  USBD_PIPE_INFORMATION Pipes[1];
};

struct _URB_SELECT_CONFIGURATION {
  _URB_HEADER Hdr;
  const UCHAR* ConfigurationDescriptor;  // none: unconfigure
  ULONG ConfigurationDescriptorLength;
  USBD_CONFIGURATION_HANDLE ConfigurationHandle;
  USBD_INTERFACE_INFORMATION Interface;  // one interface, pipes follow
};

union URB {
  _URB_HEADER UrbHeader;
  _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
  _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
  _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
};
using PURB = URB*;

inline size_t SelectConfigurationUrbSize(ULONG pipes) {
  return sizeof(_URB_SELECT_CONFIGURATION) + (pipes > 1 ? pipes - 1 : 0) * sizeof(USBD_PIPE_INFORMATION);
}
inline USBD_INTERFACE_INFORMATION* UrbInterface(URB* u) { return &u->UrbSelectConfiguration.Interface; }

// One endpoint as found in a configuration descriptor.
struct UsbEndpointDesc {
  UCHAR address;
  UCHAR attributes;
  USHORT maxPacket;
  UCHAR interval;
};

// Walks a configuration descriptor without reading past len; false when interface
// `number`/`alternate` is not in it or the descriptor is malformed before it.
bool FindUsbInterface(const UCHAR* cfg, size_t len, UCHAR number, UCHAR alternate,
                      std::vector<UsbEndpointDesc>* endpoints, UCHAR* interfaceClass = nullptr);
