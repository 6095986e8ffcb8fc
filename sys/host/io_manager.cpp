/*
 * Turns handle operations into IRPs sent to the top of a device stack, and back into one callback
 * per request. Open finds the enabled interface's device under the shared Plug and Play lock and
 * sends a create. Read, Write and DeviceControl go through Send, which records each IRP in the
 * handle's pending set before calling the driver. Final runs at completion, copies buffered output
 * back, calls the caller's callback, then drops the IRP from the pending set that CancelPending
 * and Close wait on.
 */
#include "io_manager.h"
#include "interface_registry.h"
#include <cstring>
#include <vector>

namespace host {

namespace {
constexpr ULONG kIoTag = MakeTag('I', 'o', 'S', 'b');

struct Request {
  IoManager::File* file;
  IoDone done;
  void* ctx;
  MDL mdl;
  void* out = nullptr;  // buffered copy-back target
  ULONG outLength = 0;
};

struct SyncWait {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  NTSTATUS status = STATUS_PENDING;
  ULONG_PTR info = 0;
  static void Done(void* c, NTSTATUS s, ULONG_PTR i) {
    auto* w = static_cast<SyncWait*>(c);
    std::lock_guard<std::mutex> g(w->m);
    w->status = s;
    w->info = i;
    w->done = true;
    w->cv.notify_all();
  }
  void WaitDone() {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return done; });
  }
};
}  // namespace

void IoManager::Final(PIRP irp) {
  auto* rq = static_cast<Request*>(irp->FinalContext);
  NTSTATUS s = irp->IoStatus.Status;
  // A failed request reports no Information, and a buffered copy is cut to the caller's room: a
  // driver reporting 64 bytes into a 16-byte output copies and reports 16.
  ULONG_PTR info = NT_SUCCESS(s) ? irp->IoStatus.Information : 0;
  if (irp->SystemBuffer) {
    if (rq->out && NT_SUCCESS(s)) {
      if (info > rq->outLength) info = rq->outLength;
      std::memcpy(rq->out, irp->SystemBuffer, info);
    }
    ExFreePoolWithTag(irp->SystemBuffer, kIoTag);
    irp->SystemBuffer = nullptr;
  }
  File* f = rq->file;
  IoDone done = rq->done;
  void* ctx = rq->ctx;
  delete rq;
  // The callback runs before the IRP leaves the pending set, so once CancelPending sees those IRPs
  // gone no callback for them is still running.
  done(ctx, s, info);
  {
    std::lock_guard<std::mutex> g(f->lock);
    f->pending.erase(irp);
    f->idle.notify_all();
  }
  IoReleaseIrp(irp);
}

NTSTATUS IoManager::Send(File* f, UCHAR major, ULONG code, void* buffer, ULONG length, const void* in,
                         ULONG inLength, IoDone done, void* ctx) {
  PIRP irp = IoAllocateIrp(f->device->StackSize);
  if (!irp) {
    // Each failure path calls done itself before returning, so done runs once whether or not the
    // IRP was sent.
    done(ctx, STATUS_INSUFFICIENT_RESOURCES, 0);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  auto* rq = new Request{f, done, ctx, {buffer, length}};
  auto* loc = IoGetNextIrpStackLocation(irp);
  loc->MajorFunction = major;
  loc->FileObject = reinterpret_cast<FILE_OBJECT*>(f);
  irp->OriginalFileObject = loc->FileObject;
  irp->FinalCompletion = &IoManager::Final;
  irp->FinalContext = rq;
  if (major == IRP_MJ_READ || major == IRP_MJ_WRITE) {
    (major == IRP_MJ_READ ? loc->Parameters.Read.Length : loc->Parameters.Write.Length) = length;
    irp->MdlAddress = length ? &rq->mdl : nullptr;
  } else if (major == IRP_MJ_DEVICE_CONTROL) {
    loc->Parameters.DeviceIoControl = {length, inLength, code, nullptr};
    ULONG method = code & 3;
    // The low two bits pick the transfer method; buffered requests share one zeroed buffer sized
    // for the larger side, e.g. 8 bytes in and 32 out give 32, while the direct methods put only
    // the input there and pass the output through the MDL.
    size_t sys = method == METHOD_BUFFERED ? (inLength > length ? inLength : length) : inLength;
    if (sys) {
      irp->SystemBuffer = ExAllocatePoolWithTag(NonPagedPool, sys, kIoTag);
      if (!irp->SystemBuffer) {
        delete rq;
        IoFreeIrp(irp);
        done(ctx, STATUS_INSUFFICIENT_RESOURCES, 0);
        return STATUS_INSUFFICIENT_RESOURCES;
      }
      std::memset(irp->SystemBuffer, 0, sys);
      if (in && inLength) std::memcpy(irp->SystemBuffer, in, inLength);
    }
    if (method == METHOD_BUFFERED) {
      rq->out = buffer;
      rq->outLength = length;
    } else if (method != METHOD_NEITHER && length) {
      irp->MdlAddress = &rq->mdl;
    }
  }
  {
    std::lock_guard<std::mutex> g(f->lock);
    // Recorded before IoCallDriver, because the driver may complete the IRP inside that call and
    // Final must find it to erase.
    f->pending.insert(irp);
  }
  return IoCallDriver(f->device, irp);
}

NTSTATUS IoManager::Read(File* f, void* buffer, ULONG length, IoDone done, void* ctx) {
  return Send(f, IRP_MJ_READ, 0, buffer, length, nullptr, 0, done, ctx);
}

NTSTATUS IoManager::Write(File* f, const void* buffer, ULONG length, IoDone done, void* ctx) {
  return Send(f, IRP_MJ_WRITE, 0, const_cast<void*>(buffer), length, nullptr, 0, done, ctx);
}

NTSTATUS IoManager::DeviceControl(File* f, ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength,
                                  IoDone done, void* ctx) {
  // Bits 14 and 15 of the code name the access the request needs, checked against how the handle
  // was opened.
  ULONG access = (code >> 14) & 3;
  if (((access & FILE_READ_ACCESS) && !f->read) || ((access & FILE_WRITE_ACCESS) && !f->write)) {
    done(ctx, STATUS_ACCESS_DENIED, 0);
    return STATUS_ACCESS_DENIED;
  }
  return Send(f, IRP_MJ_DEVICE_CONTROL, code, out, outLength, in, inLength, done, ctx);
}

NTSTATUS IoManager::Wait(IoManager& io, File* f, UCHAR major, void* buffer, ULONG length, ULONG_PTR* information) {
  SyncWait w;
  // Any major other than a read is sent as a write.
  if (major == IRP_MJ_READ) io.Read(f, buffer, length, &SyncWait::Done, &w);
  else io.Write(f, buffer, length, &SyncWait::Done, &w);
  w.WaitDone();
  if (information) *information = w.info;
  return w.status;
}

NTSTATUS IoManager::SendSimple(PDEVICE_OBJECT dev, File* f, UCHAR major) {
  SyncWait w;
  File temp;
  temp.device = dev;
  File* target = f ? f : &temp;
  Send(target, major, 0, nullptr, 0, nullptr, 0, &SyncWait::Done, &w);
  w.WaitDone();
  return w.status;
}

NTSTATUS IoManager::Open(const std::string& path, bool read, bool write, File** out) {
  *out = nullptr;
  // Held until Open returns, so it also covers the create request.
  std::shared_lock<std::shared_mutex> pnp(m_PnpLock);  // no removal while the device is looked up
  PDEVICE_OBJECT pdo = m_Interfaces.Lookup(path);
  if (!pdo) return STATUS_OBJECT_NAME_NOT_FOUND;
  PDEVICE_OBJECT top = IoGetAttachedDevice(pdo);
  auto* f = new File;
  f->device = top;
  f->read = read;
  f->write = write;
  NTSTATUS s = SendSimple(top, f, IRP_MJ_CREATE);
  if (!NT_SUCCESS(s)) {
    delete f;
    return s;
  }
  *out = f;
  return STATUS_SUCCESS;
}

void IoManager::CancelPending(File* f) {
  std::vector<PIRP> irps;
  {
    std::lock_guard<std::mutex> g(f->lock);
    for (PIRP irp : f->pending) {
      // Each IRP gets an extra reference under the lock so it stays valid while cancelled with the
      // lock dropped; a cancel that completes at once runs Final, which takes this same lock.
      irp->RefCount.fetch_add(1);
      irps.push_back(irp);
    }
  }
  for (PIRP irp : irps) {
    IoCancelIrp(irp);
    IoReleaseIrp(irp);
  }
  std::unique_lock<std::mutex> g(f->lock);
  // Only the IRPs in the snapshot are waited for; requests sent after it are not.
  f->idle.wait(g, [&] {
    for (PIRP irp : irps)
      if (f->pending.count(irp)) return false;
    return true;
  });
}

size_t IoManager::PendingCount(File* f) {
  std::lock_guard<std::mutex> g(f->lock);
  return f->pending.size();
}

void IoManager::Close(File* f) {
  if (!f) return;
  CancelPending(f);
  SendSimple(f->device, f, IRP_MJ_CLEANUP);
  SendSimple(f->device, f, IRP_MJ_CLOSE);
  delete f;
}

}  // namespace host
