// The system's Garmin units through libusb. The kernel's garmin_gps driver
// claims these units as serial devices; while a job holds one, libusb
// detaches that driver and gives it back when the interface is released,
// so the unit is ours only for the length of a job.
#include <libusb.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "access/usb_pipes.h"

namespace kx {

namespace {

constexpr std::uint16_t kGarminVendor = 0x091E;
// The units that speak the packet protocol on their own interface. Garmin's
// later units that show up as mass storage do not, and are left alone.
constexpr std::uint16_t kGarminGpsProducts[] = {0x0003};

bool IsGarminGps(const libusb_device_descriptor& d) {
  if (d.idVendor != kGarminVendor) return false;
  for (std::uint16_t p : kGarminGpsProducts)
    if (d.idProduct == p) return true;
  return false;
}

std::string NameOf(libusb_device* device) {
  char name[32];
  std::snprintf(name, sizeof name, "usb:%03u:%03u", static_cast<unsigned>(libusb_get_bus_number(device)),
                static_cast<unsigned>(libusb_get_device_address(device)));
  return name;
}

// One libusb session, shared by the source and every unit it opened.
class Context {
 public:
  Context() {
    if (libusb_init(&ctx_) != 0) ctx_ = nullptr;
  }
  ~Context() {
    if (ctx_) libusb_exit(ctx_);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  libusb_context* get() const { return ctx_; }

 private:
  libusb_context* ctx_ = nullptr;
};

// The device list of the moment, freed with its references.
class DeviceList {
 public:
  explicit DeviceList(libusb_context* ctx) {
    if (ctx) {
      const ssize_t n = libusb_get_device_list(ctx, &list_);
      count_ = n > 0 ? static_cast<std::size_t>(n) : 0;
    }
  }
  ~DeviceList() {
    if (list_) libusb_free_device_list(list_, 1);
  }
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;
  libusb_device** begin() const { return list_; }
  libusb_device** end() const { return list_ ? list_ + count_ : nullptr; }

 private:
  libusb_device** list_ = nullptr;
  std::size_t count_ = 0;
};

UsbStatus StatusOf(int r) {
  switch (r) {
    case LIBUSB_ERROR_TIMEOUT:
      return UsbStatus::kTimedOut;
    case LIBUSB_ERROR_NO_DEVICE:
      return UsbStatus::kAbandoned;
    case LIBUSB_ERROR_INTERRUPTED:
      return UsbStatus::kWaitFailed;
    case LIBUSB_ERROR_IO:
    case LIBUSB_ERROR_PIPE:
    case LIBUSB_ERROR_OVERFLOW:
      return UsbStatus::kFailed;
    default:
      return UsbStatus::kRefused;
  }
}

unsigned TimeoutMs(std::chrono::milliseconds t) {
  return t.count() <= 0 ? 1u : static_cast<unsigned>(t.count());
}

struct Endpoints {
  int interface = -1;
  unsigned char bulkOut = 0;
  unsigned char bulkIn = 0;
  unsigned char interruptIn = 0;
};

// The first interface that has all three pipes.
Endpoints FindEndpoints(libusb_device* device) {
  Endpoints found;
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != 0 &&
      libusb_get_config_descriptor(device, 0, &config) != 0)
    return found;
  for (int i = 0; i < config->bNumInterfaces && found.interface < 0; ++i) {
    const libusb_interface& itf = config->interface[i];
    if (itf.num_altsetting < 1) continue;
    const libusb_interface_descriptor& alt = itf.altsetting[0];
    Endpoints e;
    for (int k = 0; k < alt.bNumEndpoints; ++k) {
      const libusb_endpoint_descriptor& ep = alt.endpoint[k];
      const int kind = ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
      const bool in = (ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
      if (kind == LIBUSB_TRANSFER_TYPE_BULK && in && !e.bulkIn) e.bulkIn = ep.bEndpointAddress;
      if (kind == LIBUSB_TRANSFER_TYPE_BULK && !in && !e.bulkOut) e.bulkOut = ep.bEndpointAddress;
      if (kind == LIBUSB_TRANSFER_TYPE_INTERRUPT && in && !e.interruptIn) e.interruptIn = ep.bEndpointAddress;
    }
    if (e.bulkIn && e.bulkOut && e.interruptIn) {
      e.interface = alt.bInterfaceNumber;
      found = e;
    }
  }
  libusb_free_config_descriptor(config);
  return found;
}

class LibUsbPipes final : public UsbPipes {
 public:
  LibUsbPipes(std::shared_ptr<Context> context, libusb_device_handle* handle, Endpoints endpoints)
      : context_(std::move(context)), handle_(handle), ep_(endpoints) {}
  ~LibUsbPipes() override {
    // Releasing the interface gives the unit back to the kernel's driver.
    libusb_release_interface(handle_, ep_.interface);
    libusb_close(handle_);
  }

  UsbTransfer ReadApiVersion(std::uint8_t (&out)[4], std::chrono::milliseconds) override {
    // There is no vendor driver between us and the unit: the version of
    // the library that takes its place is what there is to report.
    const libusb_version* v = libusb_get_version();
    out[0] = static_cast<std::uint8_t>(v->micro & 0xFF);
    out[1] = static_cast<std::uint8_t>(v->micro >> 8);
    out[2] = static_cast<std::uint8_t>(v->minor);
    out[3] = static_cast<std::uint8_t>(v->major);
    return {UsbStatus::kDone, 4, 0};
  }
  UsbTransfer WriteBulk(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds timeout) override {
    return Transfer(ep_.bulkOut, const_cast<std::uint8_t*>(data), size, timeout, false);
  }
  UsbTransfer ReadBulk(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout) override {
    return Transfer(ep_.bulkIn, buffer, max, timeout, false);
  }
  UsbTransfer ReadInterrupt(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds timeout) override {
    return Transfer(ep_.interruptIn, buffer, max, timeout, true);
  }

 private:
  UsbTransfer Transfer(unsigned char endpoint, std::uint8_t* buffer, std::size_t size,
                       std::chrono::milliseconds timeout, bool interrupt) {
    int done = 0;
    const int length = static_cast<int>(size);
    const int r = interrupt ? libusb_interrupt_transfer(handle_, endpoint, buffer, length, &done, TimeoutMs(timeout))
                            : libusb_bulk_transfer(handle_, endpoint, buffer, length, &done, TimeoutMs(timeout));
    // A time-out that still moved bytes moved them: the caller decides
    // from the count.
    if (r == 0 || (r == LIBUSB_ERROR_TIMEOUT && done > 0))
      return {UsbStatus::kDone, static_cast<std::size_t>(done), 0};
    return {StatusOf(r), static_cast<std::size_t>(done > 0 ? done : 0), r};
  }

  std::shared_ptr<Context> context_;
  libusb_device_handle* handle_;
  Endpoints ep_;
};

class LibUsbSource final : public UsbDeviceSource {
 public:
  std::vector<std::string> FindUnits() override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    if (!Ready()) return names;
    DeviceList list(context_->get());
    for (libusb_device* device : list) {
      libusb_device_descriptor d{};
      if (libusb_get_device_descriptor(device, &d) == 0 && IsGarminGps(d)) names.push_back(NameOf(device));
    }
    return names;
  }

  std::unique_ptr<UsbPipes> Open(const std::string& name) override {
    std::lock_guard lock(mutex_);
    if (!Ready()) return nullptr;
    DeviceList list(context_->get());
    for (libusb_device* device : list) {
      libusb_device_descriptor d{};
      if (libusb_get_device_descriptor(device, &d) != 0 || !IsGarminGps(d) || NameOf(device) != name) continue;
      const Endpoints ep = FindEndpoints(device);
      if (ep.interface < 0) return nullptr;
      libusb_device_handle* handle = nullptr;
      if (libusb_open(device, &handle) != 0) return nullptr;
      libusb_set_auto_detach_kernel_driver(handle, 1);
      if (libusb_claim_interface(handle, ep.interface) != 0) {
        libusb_close(handle);
        return nullptr;
      }
      return std::make_unique<LibUsbPipes>(context_, handle, ep);
    }
    return nullptr;
  }

 private:
  // A machine without USB has no session to give; a later call tries again.
  bool Ready() {
    if (!context_ || !context_->get()) context_ = std::make_shared<Context>();
    return context_->get() != nullptr;
  }

  std::mutex mutex_;
  std::shared_ptr<Context> context_;
};

}  // namespace

std::shared_ptr<UsbDeviceSource> SystemUsbDevices() {
  static const std::shared_ptr<UsbDeviceSource> source = std::make_shared<LibUsbSource>();
  return source;
}

std::vector<std::string> FindUsbDevices() { return SystemUsbDevices()->FindUnits(); }

}  // namespace kx
