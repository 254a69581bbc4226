// The "Server" dialog: its refusals, a start on a port of the system's
// choice, a client's session in its rows, and the close that asks first.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "server/command_server.h"
#include "server/server_test_support.h"
#include "ui/qt/dlg_server.h"
#include "ui/qt/qt_test_support.h"

namespace kx::qt_test {
namespace {

std::string Text(QDialog& d, const char* name) {
  if (auto* l = d.findChild<QLabel*>(name)) return l->text().toStdString();
  return "<none>";
}
std::string Cell(QDialog& d, int row, int column) {
  auto* t = d.findChild<QTableWidget*>("Sessions");
  return t && t->item(row, column) ? t->item(row, column)->text().toStdString() : "<none>";
}

TEST(ServerDialog, StartsServesAClientAndClosesWhenConfirmed) {
  TempHome home;
  Desktop d;
  Person person;
  ServerDialog dialog(d.state, &d.window);
  dialog.show();
  auto* port = dialog.findChild<QLineEdit*>("ListenPort");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->text().toStdString(), "61234");
  EXPECT_EQ(dialog.findChild<QLineEdit*>("ListenAddress")->text().toStdString(), "127.0.0.1");

  // The port field's refusals, each in a box captioned "Start server".
  for (const char* bad : {"", "12x", "70000"}) {
    // The order of the list fixes the indexes checked below: nothing typed, then text that is no
    // number, then a number above 65535, the highest TCP port.
    port->setText(bad);
    dialog.findChild<QPushButton*>("Start")->click();
  }
  ASSERT_TRUE(Desktop::WaitUntil([&] { return person.SeenSoFar().size() >= 3; }));
  ASSERT_GE(person.SeenSoFar().size(), 3u);
  EXPECT_EQ(person.SeenSoFar()[0].text, "Missing port input");
  EXPECT_EQ(person.SeenSoFar()[1].text, "Bad port input");
  EXPECT_EQ(person.SeenSoFar()[2].text, "Port out of range");
  EXPECT_EQ(person.SeenSoFar()[2].caption, "Start server");

  // Port 0 asks the system for a free port, so the test cannot collide with another listener;
  // Port() then gives the number the client must use.
  port->setText("0");
  dialog.findChild<QPushButton*>("Start")->click();
  ASSERT_TRUE(dialog.server().Listening());
  const int bound = dialog.server().Port();
  EXPECT_EQ(Text(dialog, "Status"), "Listening on port " + std::to_string(bound));
  dialog.findChild<QPushButton*>("Start")->click();
  ASSERT_TRUE(Desktop::WaitUntil([&] { return person.SeenSoFar().size() >= 4; }));
  EXPECT_EQ(person.SeenSoFar()[3].text, "Server already started");

  server_test::Client client(bound);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(Desktop::WaitUntil([&] { return Cell(dialog, 0, 2) == "Waiting for command"; }));
  EXPECT_EQ(Cell(dialog, 0, 0), "127.0.0.1");
  ASSERT_TRUE(client.Command("$Kestrix /gps=magellan /com=1"));
  std::optional<std::string> reply;
  ASSERT_TRUE(Desktop::WaitUntil([&] {
    // Each poll waits 5 ms at most and hands control back to WaitUntil, rather than holding this
    // thread until the reply is there.
    reply = client.Next(std::chrono::milliseconds(5));
    return reply.has_value();
  }));
  EXPECT_EQ(*reply, server_test::DecodeError("GPS protocol not supported"));

  // Cancel keeps the dialog and the session; OK closes both.
  person.Click("Cancel");
  // The answer has to be set before the call, because CloseServer() asks its question and returns
  // the outcome in one go.
  EXPECT_FALSE(dialog.CloseServer());
  EXPECT_TRUE(dialog.server().Listening());
  EXPECT_EQ(dialog.server().SessionCount(), 1);
  person.Click("OK");
  dialog.findChild<QPushButton*>("Close")->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.server().Listening());
  EXPECT_EQ(dialog.server().SessionCount(), 0);
  EXPECT_FALSE(client.Next(std::chrono::seconds(10)));
  EXPECT_TRUE(client.closed());
  // Three refusals, "Server already started" and the two close questions make six boxes, so index
  // 4 is the question that was answered with Cancel.
  const auto& seen = person.SeenSoFar();
  ASSERT_GE(seen.size(), 6u);
  EXPECT_EQ(seen[4].caption, "Close server");
  EXPECT_EQ(seen[4].text, "This will close any active connections");
}

}  // namespace
}  // namespace kx::qt_test
