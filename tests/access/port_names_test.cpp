/*
 * Checks how COM-style port names become device paths and which serial devices get listed, using a
 * temporary directory in place of the real device tree. Name lookup tries the ports group, then an
 * existing USB adapter, then the built-in port. Enumeration reads both the device directory and a
 * sysfs-like tree, so a test has to lay out its files before it calls the function.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "access/serial_link.h"
#include "access_test_support.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using access_test::TempDir;

void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "";
}

void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

TEST(ResolvePortName, NamesAndTheirDevices) {
  TempDir dir;
  PortPaths paths;
  paths.devDir = dir.path();
  Touch(dir / "ttyUSB0");
  Touch(dir / "ttyUSB2");
  PortMap ports{
      {"COM2", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
      {"COM4", "ttyACM0"},
      {"com5", "  /dev/ttyAMA0 "},
      {"COM6", "../../etc/passwd"},
      {"COM7", ""},
  };
  // COM numbers count from one and devices from zero, so COM3 is ttyUSB2. COM11 would be ttyUSB10,
  // which was not created, so it becomes ttyS10 although that file does not exist either. The
  // fallback is a name, not a check. An unusable mapping, like those of COM6 and COM7, falls
  // through to the same rule.
  struct Case {
    const char* name;
    std::string want;
  } cases[] = {
      {"/dev/pts/3", "/dev/pts/3"},
      {"/dev/serial/by-id/usb-x", "/dev/serial/by-id/usb-x"},
      {"COM1", dir / "ttyUSB0"},  // the USB adapter when there is one
      {"COM3", dir / "ttyUSB2"},
      {"com3", dir / "ttyUSB2"},
      {"COM03", dir / "ttyUSB2"},
      {"COM11", dir / "ttyS10"},  // else the built-in port
      {"\\\\.\\COM10", dir / "ttyS9"},
      {"\\\\.\\COM1", dir / "ttyUSB0"},
      {"COM2", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},  // the [ports] group first
      {"COM4", dir / "ttyACM0"},
      {"COM5", "/dev/ttyAMA0"},
      {"COM6", dir / "ttyS5"},  // a relative path is no device name
      {"COM7", dir / "ttyS6"},
      {"COM0", ""},
      {"COM", ""},
      {"COMx", ""},
      {"COM1a", ""},
      {"COM-1", ""},
      {"ttyUSB0", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolvePortName(c.name, ports, paths), c.want) << c.name;
  }
}

TEST(ResolvePortName, PortsGroupComesFromTheSettings) {
  Settings settings = Settings::Defaults();
  EXPECT_TRUE(PortMapOf(settings).empty());
  settings.groups["ports"]["COM3"] = "/dev/ttyUSB7";
  // The same key in another group must not leak into the port map.
  settings.groups["keys"]["COM3"] = "/elsewhere";
  EXPECT_EQ(ResolvePortName("COM3", PortMapOf(settings)), "/dev/ttyUSB7");
}

TEST(EnumerateSerialPorts, ByIdLinksFirstThenDevicesInNumberOrder) {
  TempDir dir;
  PortPaths paths;
  paths.devDir = dir / "dev";
  paths.sysDir = dir / "sys";
  // Created out of number order, because sorting by text would put ttyUSB10 before ttyUSB2.
  // ttyUSBx and tty0 must not be listed at all, and ttyS10 gets no type file below, which leaves
  // it out too.
  for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS2",
                           "ttyS10", "ttyUSBx", "tty0"}) {
    Touch(paths.devDir + "/" + name);
  }
  fs::create_directories(paths.devDir + "/serial/by-id");
  fs::create_symlink("../../ttyUSB1", paths.devDir + "/serial/by-id/usb-FTDI_A-if00-port0");
  fs::create_symlink("../../ttyUSB9", paths.devDir + "/serial/by-id/usb-gone-if00-port0");  // unplugged
  WriteText(paths.sysDir + "/class/tty/ttyS0/type", "4\n");
  WriteText(paths.sysDir + "/class/tty/ttyS1/type", "0\n");  // no UART behind it
  WriteText(paths.sysDir + "/class/tty/ttyS2/type", "4\n");

  // A by-id entry reports its resolved target, so the expectation needs the canonical directory in
  // case the temporary path itself contains a link. The other entries keep the path as given.
  const std::string real = fs::canonical(paths.devDir).string();
  const auto ports = EnumerateSerialPorts(paths);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& p : ports) got.emplace_back(p.name, p.device);
  const std::string d = paths.devDir + "/";
  // ttyUSB1 appears once, under its by-id name, and not again as a plain device.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {d + "serial/by-id/usb-FTDI_A-if00-port0", real + "/ttyUSB1"},
                     {d + "ttyUSB0", d + "ttyUSB0"},
                     {d + "ttyUSB2", d + "ttyUSB2"},
                     {d + "ttyUSB10", d + "ttyUSB10"},
                     {d + "ttyACM0", d + "ttyACM0"},
                     {d + "ttyS0", d + "ttyS0"},
                     {d + "ttyS2", d + "ttyS2"},
                 }));
}

TEST(EnumerateSerialPorts, AtMostTwenty) {
  TempDir dir;
  PortPaths paths;
  paths.devDir = dir.path();
  paths.sysDir = dir / "sys";
  for (int i = 0; i < 25; ++i) Touch(dir / ("ttyUSB" + std::to_string(i)));
  const auto ports = EnumerateSerialPorts(paths);
  ASSERT_EQ(ports.size(), 20u);
  // Numbers 0 to 24 exist, so ending at 19 shows that the list is sorted before it is cut.
  EXPECT_EQ(ports.back().name, dir / "ttyUSB19");
  EXPECT_TRUE(EnumerateSerialPorts(PortPaths{dir / "none", dir / "none"}).empty());
}

}  // namespace
}  // namespace kx
