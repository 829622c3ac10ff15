/*
 * Checks how settings travel between the stored values, two configuration dialogs and the socket.
 * A fake dialog is filled by to_dialog, the test plays the user by changing its controls, and
 * from_dialog reads them back, reporting bad input with a message box and usually by focusing the
 * field. On a bad field the client dialog keeps what it took before that field, while the server
 * dialog takes nothing at all. Both fixtures inherit the settings environment, whose fakes record
 * boxes, window limits and socket values, and they open the settings from it before each test.
 */
#include <gtest/gtest.h>

#include "settings_env.h"

namespace {

using E = Tclientcfg_edit;
using C = Tclientcfg_check;

class ClientConfigDialog : public testing::Test, public Tsettings_env {
protected:
    void SetUp() override {
        settings = open();
        // Filling the dialog here lets a test change just the controls it is about and leave valid
        // values in the others.
        settings->to_dialog(dialog);
        // Forgets the window calls made during set-up, so that a test would see only its own.
        main_window.calls.clear();
    }
    // As a member of the derived class it is destroyed before the environment it was opened from.
    std::unique_ptr<Tsettings> settings;
    Tfake_client_config dialog;
};

TEST_F(ClientConfigDialog, ToDialogFillsEveryControlFromTheSettings) {
    // The whole map is compared, so a control that is missing or filled by mistake fails the test
    // as well as a wrong text.
    EXPECT_EQ(dialog.texts, (std::map<E, std::string>{{E::ed_maxtput, "8100"},
                                                      {E::ed_time, "10"},
                                                      {E::ed_down, "20"},
                                                      {E::ed_up, "20"},
                                                      {E::ed_interval, "3"},
                                                      {E::ed_name, ""},
                                                      {E::ed_passwd, ""}}));
    EXPECT_EQ(dialog.checks, (std::map<C, bool>{{C::chk_time, false},
                                                {C::chk_down, true},
                                                {C::chk_up, false},
                                                {C::chk_save_pos_exit, true},
                                                {C::chk_auto_minimize, true},
                                                {C::chk_mdstayontop, true},
                                                {C::chk_online_on_startup, false},
                                                {C::chk_minimize, false},
                                                {C::chk_isdn_channels, false},
                                                {C::chk_main_resizbl, true}}));
    // The order is top, left, height, width.
    EXPECT_EQ(dialog.geom, (Tgeometry{244, 375, 280, 273}));
    EXPECT_FALSE(dialog.save_selected);
    // The password edit can be used only while saving the password is chosen; setting save_pwd
    // below enables it.
    EXPECT_FALSE(dialog.passwd_enabled);

    // The password of the last login shows although it is not saved; minutes truncate.
    settings->user_password = "typed";
    settings->save_pwd = true;
    // The setting is in seconds and the edit in minutes. Division rounds toward zero, so 59 shows
    // 0 and -90 shows -1, not -2.
    for (const auto& [seconds, shown] : {std::pair{59, "0"}, {90, "1"}, {-90, "-1"}, {900, "15"}}) {
        settings->autohangup->time = seconds;
        settings->to_dialog(dialog);
        EXPECT_EQ(dialog.texts[E::ed_time], shown) << seconds;
    }
    EXPECT_EQ(dialog.texts[E::ed_passwd], "typed");
    EXPECT_TRUE(dialog.passwd_enabled);
}

TEST_F(ClientConfigDialog, FromDialogTakesEveryValueAndFixesTheWindowSizeAtOnce) {
    // A leading plus is accepted, and negative numbers are taken as they are for the throughput,
    // both limits and the interval.
    dialog.texts = {{E::ed_maxtput, "-1"},  {E::ed_time, "+15"},  {E::ed_down, "0"},   {E::ed_up, "-5"},
                    {E::ed_interval, "-3"}, {E::ed_name, "anna"}, {E::ed_passwd, "pw"}};
    // Inverting every box makes each switch change, so one that from_dialog forgot would keep its
    // old value and fail below. For example, chk_save_pos_exit was on, so save_pos must end up
    // off.
    for (auto& [box, on] : dialog.checks)
        on = !on;
    dialog.geom = {1, 2, 300, 400};
    dialog.select(Tclientcfg_radio::rb_pwd_save);
    // Sizes chosen to be recognised in the limits the main window receives.
    settings->qvr_height = 222;
    settings->qvr_width = 333;

    ASSERT_TRUE(settings->from_dialog(dialog));
    const Tsettings& s = *settings;
    EXPECT_EQ(s.maxtput, -1);
    EXPECT_EQ((Tgeometry{s.cfg_top, s.cfg_left, s.cfg_height, s.cfg_width}), (Tgeometry{1, 2, 300, 400}));
    EXPECT_FALSE(s.save_pos);
    EXPECT_FALSE(s.auto_minimize);
    EXPECT_FALSE(s.mdstayontop);
    EXPECT_TRUE(s.online_on_startup);
    // This comes from chk_minimize, and always_2_chan below comes from chk_isdn_channels; the
    // names of box and setting differ.
    EXPECT_TRUE(s.minimize_on_startup);
    EXPECT_TRUE(s.always_2_chan);
    EXPECT_FALSE(s.main_resizbl);
    EXPECT_EQ(s.user_name, "anna");
    EXPECT_EQ(s.user_password, "pw");
    EXPECT_TRUE(s.save_pwd);
    const Tautohangup& a = *s.autohangup;
    EXPECT_TRUE(a.chk_time);
    EXPECT_FALSE(a.chk_down);
    EXPECT_TRUE(a.chk_up);
    // 15 minutes times 60.
    EXPECT_EQ(a.time, 900);
    EXPECT_EQ(a.down, 0);
    EXPECT_EQ(a.up, -5);
    EXPECT_EQ(a.interval, -3);
    // With resizing switched off, the lowest and highest height are both 222 and the lowest and
    // highest width both 333, which pins the window to its current size as soon as the dialog is
    // confirmed.
    EXPECT_EQ(main_window.limits, (std::vector<int32_t>{222, 222, 333, 333}));
    EXPECT_TRUE(app.boxes.empty());
    EXPECT_TRUE(dialog.focused.empty());
}

// Each bad field: its box, its focus, the fields before it taken and those after it not.
TEST_F(ClientConfigDialog, TheFirstBadFieldIsReportedAndEndsTheTaking) {
    struct Tcase {
        E field;
        const char* text;
        const char* caption;
        const char* message;
        // Also gives the order of the steps: a bad time has 2, because the throughput and the
        // general group came before it, and a bad interval has 5, because everything else did.
        int taken;  // how many of maxtput, general, time, down, up were taken
    };
    const Tcase cases[] = {
        {E::ed_maxtput, "", "Bad maximum throughput", "The maximum throughput has to be a number of bytes per second.",
         0},
        {E::ed_maxtput, "12x", "Bad maximum throughput",
         "The maximum throughput has to be a number of bytes per second.", 0},
        {E::ed_time, "abc", "Invalid time!", "The time limit needs to be a number\nthat represents minutes.", 2},
        {E::ed_time, "35791395", "Invalid time!",  // times 60 leaves 32 bits
         "The time limit needs to be a number\nthat represents minutes.", 2},
        {E::ed_time, "-35791395", "Invalid time!", "The time limit needs to be a number\nthat represents minutes.", 2},
        {E::ed_down, "x", "Invalid download limit!", "The download limit needs to be a number of bytes per second.", 3},
        {E::ed_up, "", "Invalid upload limit!", "The upload limit needs to be a number of bytes per second.", 4},
        {E::ed_interval, "", "Invalid interval!", "The number of intervals to check for limits needs to be a number.",
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " for \"" + c.text + "\"");
        // A new environment for each row: values taken in an earlier row would otherwise look as
        // if this one had taken them.
        Tsettings_env env;
        auto s = env.open();
        Tfake_client_config d;
        s->to_dialog(d);
        // Valid texts that differ from the values the settings start with, so a taken field can be
        // told from an untouched one.
        d.texts = {{E::ed_maxtput, "1"}, {E::ed_time, "2"},     {E::ed_down, "3"},
                   {E::ed_up, "4"},      {E::ed_interval, "5"}, {E::ed_name, "anna"}};
        // These boxes are set to the opposite of their initial state for the same reason.
        d.checks[C::chk_time] = true;
        d.checks[C::chk_down] = false;
        d.checks[C::chk_main_resizbl] = false;
        // Must follow the assignment of all texts above, which would overwrite the bad one.
        d.texts[c.field] = c.text;

        EXPECT_FALSE(s->from_dialog(d));
        // Exactly one box shows that the checks stop at the first bad field; it also guards the
        // access to the first element below.
        ASSERT_EQ(env.app.boxes.size(), 1u);
        EXPECT_EQ(env.app.boxes[0].caption, c.caption);
        EXPECT_EQ(env.app.boxes[0].text, c.message);
        EXPECT_FALSE(env.app.boxes[0].yes_no);
        // A bad throughput is the exception: it is reported without moving the focus.
        if (c.field == E::ed_maxtput) {
            EXPECT_TRUE(d.focused.empty());
        } else {
            EXPECT_EQ(d.focused, std::vector<E>{c.field});
        }

        // The name, the boxes and the window limits are taken together, after the throughput and
        // before the time.
        const bool general = c.taken >= 2;
        // Comparing "has the new value" with "should have been taken" covers both directions: the
        // field must change when it comes before the bad one and must stay when it does not.
        EXPECT_EQ(s->maxtput == 1, c.taken >= 1);
        EXPECT_EQ(s->user_name == "anna", general);
        EXPECT_EQ(!s->main_resizbl, general);
        // No size was set in this test, so the limits are those the newly opened settings hold:
        // 210 high and 333 wide.
        EXPECT_EQ(env.main_window.limits == (std::vector<int32_t>{210, 210, 333, 333}), general);
        // the three switches are taken before any limit is checked
        EXPECT_EQ(s->autohangup->chk_time && !s->autohangup->chk_down, general);
        // The 2 minutes from the dialog, in seconds.
        EXPECT_EQ(s->autohangup->time == 120, c.taken >= 3);
        EXPECT_EQ(s->autohangup->down == 3, c.taken >= 4);
        EXPECT_EQ(s->autohangup->up == 4, c.taken >= 5);
        // The dialog offers 5 in every row but the last, where the text is empty, so 3 is the
        // value from before.
        EXPECT_EQ(s->autohangup->interval, 3) << "interval is last and never taken here";
    }
}

// 35791394 times 60 is 2147483640, which still fits in a signed 32-bit number; one minute more
// gives 2147483700, which does not and is refused in the test above.
TEST_F(ClientConfigDialog, TheLargestMinutesThatFitAreTaken) {
    for (const auto& [minutes, seconds] : {std::pair{"35791394", 2147483640}, {"-35791394", -2147483640}}) {
        dialog.texts[E::ed_time] = minutes;
        EXPECT_TRUE(settings->from_dialog(dialog));
        EXPECT_EQ(settings->autohangup->time, seconds);
    }
}

// Unlike the client fixture, this one does not fill the dialog, so a test that reads it back calls
// to_dialog first.
class ServerDialog : public testing::Test, public Tsettings_env {
protected:
    void SetUp() override { settings = open(); }
    // Looks the object up on every call; a reference kept from it would dangle once the settings
    // are reset.
    Tserver_settings& server() { return *settings->server_settings; }
    std::unique_ptr<Tsettings> settings;
    Tfake_server_config dialog;
};

TEST_F(ServerDialog, ToDialogFillsTheEditsEnablesTheChosenOneAndPlacesTheDialog) {
    server().to_dialog(dialog);
    EXPECT_EQ(dialog.texts, (std::map<Tsrvcfg_edit, std::string>{{Tsrvcfg_edit::ed_ip, "192.168.1.2"},
                                                                 {Tsrvcfg_edit::ed_hostname, "quorvel"},
                                                                 {Tsrvcfg_edit::ed_port, "16007"}}));
    EXPECT_TRUE(dialog.enabled[Tsrvcfg_edit::ed_ip]);
    EXPECT_FALSE(dialog.enabled[Tsrvcfg_edit::ed_hostname]);
    EXPECT_TRUE(dialog.radios[Tsrvcfg_radio::rb_ip]);
    EXPECT_FALSE(dialog.radios[Tsrvcfg_radio::rb_hostname]);
    // Centred on a screen of 1024 by 768: the top is 559 / 2 = 279 and the left edge 588 / 2 =
    // 294, both rounded down.
    EXPECT_EQ(dialog.geom, (Tgeometry{(768 - 209) / 2, (1024 - 436) / 2, 209, 436}));

    server().is_ip = false;
    server().is_hostname = true;
    // Filling the same dialog again must also disable the edit that was enabled before, not just
    // enable the other one.
    server().to_dialog(dialog);
    EXPECT_FALSE(dialog.enabled[Tsrvcfg_edit::ed_ip]);
    EXPECT_TRUE(dialog.enabled[Tsrvcfg_edit::ed_hostname]);
    EXPECT_TRUE(dialog.radios[Tsrvcfg_radio::rb_hostname]);
}

TEST_F(ServerDialog, PortsOutsideOneTo65535AreRejectedAndNothingIsTaken) {
    server().to_dialog(dialog);
    dialog.texts[Tsrvcfg_edit::ed_ip] = "300.1.1.1";  // not validated while "Hostname" is chosen
    // Both radios are set by hand because to_dialog has selected the IP one and the fake is given
    // each state separately.
    dialog.radios[Tsrvcfg_radio::rb_ip] = false;
    dialog.radios[Tsrvcfg_radio::rb_hostname] = true;
    dialog.geom = {1, 2, 3, 4};
    // The values just outside both ends of the range, then text that is no plain number; a leading
    // blank is enough to be refused.
    for (const char* bad : {"0", "65536", "-1", "", "abc", " 80"}) {
        SCOPED_TRACE(bad);
        app.boxes.clear();
        dialog.focused.clear();
        dialog.texts[Tsrvcfg_edit::ed_port] = bad;
        EXPECT_FALSE(server().from_dialog(dialog));
        ASSERT_EQ(app.boxes.size(), 1u);
        EXPECT_EQ(app.boxes[0].caption, "Bad port number");
        EXPECT_EQ(app.boxes[0].text, "The tcp port of the server needs to be a number between 1 and 65535 inclusive.");
        EXPECT_EQ(dialog.focused, std::vector<Tsrvcfg_edit>{Tsrvcfg_edit::ed_port});
        // The port, the list entry, the address and the width all keep their old values although
        // the dialog offers a new address and geometry.
        EXPECT_EQ(server().port, 16007);
        EXPECT_EQ(server().item_id, 0);
        EXPECT_EQ(server().ip, "192.168.1.2");
        EXPECT_EQ(server().srvset_width, 436);
    }
    app.boxes.clear();
    // Both ends of the range belong to it.
    for (const auto& [text, port] : {std::pair{"1", 1}, {"65535", 65535}}) {
        dialog.texts[Tsrvcfg_edit::ed_port] = text;
        EXPECT_TRUE(server().from_dialog(dialog));
        EXPECT_EQ(server().port, port);
    }
    EXPECT_TRUE(app.boxes.empty());
    // The malformed address is stored as typed, since the host name was chosen and the address was
    // not checked.
    EXPECT_EQ(server().ip, "300.1.1.1");
    // A successful Done changes the entry from 0 to -1.
    EXPECT_EQ(server().item_id, -1);
    EXPECT_EQ((Tgeometry{server().srvset_top, server().srvset_left, server().srvset_height, server().srvset_width}),
              (Tgeometry{1, 2, 3, 4}));
}

// With "IP" chosen, text that is not an IPv4 address is refused on Done, after the port,
// with the field focused; nothing is taken. The socket would refuse it at connect anyway.
TEST_F(ServerDialog, WithIpChosenTextThatIsNotIpv4IsRefusedAndNothingIsTaken) {
    server().to_dialog(dialog);
    dialog.geom = {1, 2, 3, 4};
    // An accepted address has four parts from 0 to 255 and no blanks. The short form 127.1, an
    // IPv6 address, a host name and empty text are all refused.
    const struct {
        const char* ip;
        bool accepted;
    } rows[] = {{"127.0.0.1", true},  {"10.20.30.40", true}, {"localhost", false},  {"127.1", false},
                {"1.2.3.256", false}, {"", false},           {" 127.0.0.1", false}, {"::1", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ip);
        app.boxes.clear();
        dialog.focused.clear();
        // An accepted row leaves its address and port behind, so both are put back before the next
        // one.
        server().ip = "192.168.1.2";
        server().port = 16007;
        dialog.texts[Tsrvcfg_edit::ed_ip] = row.ip;
        // A valid port other than the stored one: after a refused address the port must still be
        // 16007, which shows that nothing is stored until both checks have passed.
        dialog.texts[Tsrvcfg_edit::ed_port] = "4000";
        EXPECT_EQ(server().from_dialog(dialog), row.accepted);
        if (row.accepted) {
            EXPECT_TRUE(app.boxes.empty());
            EXPECT_EQ(server().ip, row.ip);
            continue;
        }
        ASSERT_EQ(app.boxes.size(), 1u);
        EXPECT_EQ(app.boxes[0].caption, "Bad IP address");
        EXPECT_EQ(dialog.focused, std::vector<Tsrvcfg_edit>{Tsrvcfg_edit::ed_ip});
        EXPECT_EQ(server().ip, "192.168.1.2");
        EXPECT_EQ(server().port, 16007);
    }
    // A bad port is reported first, alone.
    app.boxes.clear();
    // Both fields are bad now, and a single box about the port shows that the address check is not
    // reached.
    dialog.texts[Tsrvcfg_edit::ed_ip] = "localhost";
    dialog.texts[Tsrvcfg_edit::ed_port] = "0";
    EXPECT_FALSE(server().from_dialog(dialog));
    ASSERT_EQ(app.boxes.size(), 1u);
    EXPECT_EQ(app.boxes[0].caption, "Bad port number");
}

TEST_F(ServerDialog, AConfirmedDialogStoresNoListEntryForGood) {
    server().to_dialog(dialog);
    ASSERT_TRUE(server().from_dialog(dialog));
    // Ends the settings object first, so that the file and a newly opened object are checked
    // instead of the value in memory.
    settings.reset();
    EXPECT_EQ(file_key()["item_id"].value<int64_t>(), -1);
    EXPECT_EQ(open()->server_settings->item_id, -1);
}

TEST_F(ServerDialog, ApplyToSocketFollowsTheTwoFlags) {
    struct Tcase {
        bool is_ip, is_hostname;
        const char* address;
        const char* host;
    };
    // The address wins when both flags are set. Choosing one kind empties the other on the socket,
    // so no old host or address remains beside the new one.
    const Tcase cases[] = {
        {true, true, "10.0.0.1", ""},
        {true, false, "10.0.0.1", ""},
        {false, true, "", "server.lan"},
        {false, false, "kept", "kept"},  // only the port is set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "is_ip " << c.is_ip << ", is_hostname " << c.is_hostname);
        // A marker in both fields tells a field that was emptied from one that was not touched.
        socket.address = socket.host = "kept";
        server().ip = "10.0.0.1";
        server().hostname = "server.lan";
        // The flag adds 1, so the port is 4001 in the first two rows and 4000 in the last two, and
        // a port that was not set again would show in the third.
        server().port = 4000 + c.is_ip;
        server().is_ip = c.is_ip;
        server().is_hostname = c.is_hostname;
        EXPECT_TRUE(server().apply_to_socket(socket));
        EXPECT_EQ(socket.address, c.address);
        EXPECT_EQ(socket.host, c.host);
        EXPECT_EQ(socket.port, 4000 + c.is_ip);
    }
    EXPECT_TRUE(app.boxes.empty());
}

TEST_F(ServerDialog, AnActiveSocketRefusesAndTheUserIsTold) {
    socket.active = true;
    // A marker that must survive, because a refusal leaves the port of the socket alone.
    socket.port = 1;
    EXPECT_FALSE(server().apply_to_socket(socket));
    ASSERT_EQ(app.boxes.size(), 1u);
    EXPECT_EQ(app.boxes[0].caption, "Socket error");
    EXPECT_EQ(app.boxes[0].text, "Please correct the server settings (IP, hostname, port).");
    EXPECT_EQ(socket.port, 1);

    socket.active = false;  // the attempt has ended: the same values are taken
    EXPECT_TRUE(server().apply_to_socket(socket));
    EXPECT_EQ(socket.port, 16007);
}

}  // namespace
