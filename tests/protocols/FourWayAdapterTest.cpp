// The adapter front end as a state machine, before any tty is involved.
#include "FourWayAdapter.h"
#include "FourWayFrame.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// The ESC is 32 KiB of memory plus two flags. Connected() needs both, so clearing FPresent breaks
// a live connection without a Disconnect(), which is how the tests pull an ESC out in mid-session.
// Read, Write, ErasePage and Verify ignore the flags, so a refusal for want of an ESC has to come
// from the adapter.
class TFlatEsc : public IFourWayEsc {
public:
    // The assignment is meant: the result is stored and returned at once, so connecting to an
    // absent ESC also clears an earlier connection.
    bool Connect() override { return FConnected = FPresent; }
    void Disconnect() override { FConnected = false; }
    bool Connected() const override { return FConnected && FPresent; }
    uint16_t McuId() const override { return 0x1F06; }
    uint8_t BootloaderRev() const override { return 106; }
    bool Read(uint32_t address, int length, QByteArray& out) override
    {
        // mid() shortens at the end of the array, so a read that runs over the end fails: 32 bytes
        // from 0x7FF0 yield 16, and the sizes differ.
        out = FFlash.mid(int(address), length);
        return out.size() == length;
    }
    bool Write(uint32_t address, const QByteArray& data) override
    {
        FFlash.replace(int(address), int(data.size()), data);
        return true;
    }
    bool ErasePage(uint32_t address) override
    {
        // The address is recorded as it came, before rounding, so a test sees what the adapter
        // asked for. The erase itself covers the whole 1 KiB page: 0x7D23 would clear from 0x7C00.
        FErased.push_back(address);
        FFlash.replace(int(address & ~0x3FFu), 1024, QByteArray(1024, char(0xFF)));
        return true;
    }
    bool Verify(uint32_t address, const QByteArray& data, bool& equal) override
    {
        // A mismatch is a successful call with equal set to false; the return value stands for the
        // exchange itself. The adapter turns the mismatch into acknowledge code 4.
        equal = FFlash.mid(int(address), int(data.size())) == data;
        return true;
    }
    QByteArray FFlash = QByteArray(32768, char(0xFF));
    std::vector<uint32_t> FErased;
    bool FPresent = true;
    bool FConnected = false;
};

// The adapter is given bare pointers into Escs, so the array must outlive it. Members are
// destroyed in reverse order, which is why Adapter is declared last. count may not exceed the
// eight array elements.
struct TRig {
    explicit TRig(int count, TFourWayAdapterConfig config = {})
    {
        std::vector<IFourWayEsc*> list;
        for (int i = 0; i < count; ++i)
            list.push_back(&Escs[i]);
        Adapter = std::make_unique<TFourWayAdapter>(config, list);
    }
    // Sends one request at time 0 and demands one complete answer with nothing behind it. It
    // therefore suits commands answered at once, not a power-up wait. The checks are EXPECT_
    // because ASSERT_ cannot be used in a function that returns a value.
    TFourWayFrame Ask(uint8_t cmd, uint16_t address, const QByteArray& payload)
    {
        const QByteArray out = Adapter->Feed(BuildFourWayRequest(cmd, address, payload), 0);
        const auto r = ParseFourWayAnswer(out);
        EXPECT_EQ(r.Status, TFourWayParseStatus::Complete);
        EXPECT_EQ(r.Consumed, out.size());
        return r.Frame;
    }
    TFlatEsc Escs[8];
    std::unique_ptr<TFourWayAdapter> Adapter;
};

QByteArray Byte(uint8_t b)
{
    return QByteArray(1, char(b));
}

TEST(FourWayAdapter, IdentifiesItself)
{
    TRig rig(4);
    EXPECT_EQ(rig.Ask(0x31, 0, {}).Payload, Byte(108));
    EXPECT_EQ(rig.Ask(0x32, 0, {}).Payload, QByteArray("m4wTVBif"));
    EXPECT_EQ(rig.Ask(0x33, 0, {}).Payload, QByteArray::fromHex("C806"));
    const auto mode = rig.Ask(0x3F, 0, Byte(4));
    EXPECT_EQ(mode.Ack, 0);
    EXPECT_EQ(rig.Ask(0x3F, 0, Byte(1)).Ack, 9);
}

TEST(FourWayAdapter, ServesItsEscsAndRefusesChannelsBeyond)
{
    TRig rig(3);
    for (int i = 0; i < 8; ++i) {
        const auto init = rig.Ask(0x37, 0, Byte(uint8_t(i)));
        if (i < 3) {
            EXPECT_EQ(init.Ack, 0) << i;
            // McuId() 0x1F06 travels low byte first as 06 1F, followed by BootloaderRev() 106 as
            // 6A.
            EXPECT_EQ(init.Payload, QByteArray::fromHex("061F6A04")) << i;
        } else {
            EXPECT_EQ(init.Ack, 8) << i;
        }
        EXPECT_EQ(rig.Ask(0x35, 0, Byte(uint8_t(i))).Ack, i < 3 ? 0 : 8) << i;
    }
}

TEST(FourWayAdapter, ReadsWritesErasesAndVerifies)
{
    TRig rig(1);
    ASSERT_EQ(rig.Ask(0x37, 0, Byte(0)).Ack, 0);
    const QByteArray block(256, char(0x42));
    EXPECT_EQ(rig.Ask(0x3B, 0x7C00, block).Ack, 0);
    // A count byte of 0 asks for 256 bytes, and the answer's length byte is 0 for the same reason.
    const auto read = rig.Ask(0x3A, 0x7C00, Byte(0));
    EXPECT_EQ(read.LenByte, 0);
    EXPECT_EQ(read.Payload, block);
    EXPECT_EQ(rig.Ask(0x3A, 0x7C00, Byte(44)).Payload, block.left(44));
    EXPECT_EQ(rig.Ask(0x40, 0x7C00, block).Ack, 0);
    EXPECT_EQ(rig.Ask(0x40, 0x7C00, QByteArray(256, 'x')).Ack, 4);
    // Erase takes a page number in the payload, not an address: 0x1F times 1024 is 0x7C00, the
    // page written above.
    EXPECT_EQ(rig.Ask(0x39, 0, Byte(0x1F)).Ack, 0);
    EXPECT_EQ(rig.Escs[0].FErased, (std::vector<uint32_t>{0x7C00}));
    EXPECT_EQ(rig.Ask(0x3A, 0x7C00, Byte(1)).Payload, Byte(0xFF));
}

TEST(FourWayAdapter, FlashCommandsWithoutAnEscFail)
{
    TRig rig(1);
    // No 0x37 came first, so the read is refused although the ESC is present.
    EXPECT_EQ(rig.Ask(0x3A, 0x7C00, Byte(16)).Ack, 15);
    rig.Escs[0].FPresent = false;
    EXPECT_EQ(rig.Ask(0x37, 0, Byte(0)).Ack, 15);
    // The keep-alive 0x30 succeeds while no ESC has been connected, even after a failed 0x37. It
    // reports 15 below, once a connected ESC has gone away.
    EXPECT_EQ(rig.Ask(0x30, 0, {}).Ack, 0);
    rig.Escs[0].FPresent = true;
    ASSERT_EQ(rig.Ask(0x37, 0, Byte(0)).Ack, 0);
    EXPECT_EQ(rig.Ask(0x30, 0, {}).Ack, 0);
    rig.Escs[0].FPresent = false;
    EXPECT_EQ(rig.Ask(0x30, 0, {}).Ack, 15);
}

TEST(FourWayAdapter, AnswersResyncBadCrcAndUnknownCommands)
{
    TRig rig(1);
    EXPECT_EQ(rig.Adapter->Feed(FourWay::ResyncRequest(), 0), FourWay::ResyncAnswer());
    QByteArray bad = BuildFourWayRequest(0x31, 0, {});
    // Byte 5 is the one payload byte, behind start, command, two address bytes and length.
    // Changing it without a new CRC makes the frame fail its check, and the adapter answers with
    // code 3 instead of staying silent.
    bad[5] = 1;
    const auto r = ParseFourWayAnswer(rig.Adapter->Feed(bad, 0));
    ASSERT_EQ(r.Status, TFourWayParseStatus::Complete);
    EXPECT_EQ(r.Frame.Ack, 3);
    // Noise before a request is skipped.
    const QByteArray out = rig.Adapter->Feed(QByteArray::fromHex("0000") + BuildFourWayRequest(0x31, 0, {}), 0);
    EXPECT_EQ(ParseFourWayAnswer(out).Frame.Payload, Byte(108));
    // A request split over several reads.
    const QByteArray req = BuildFourWayRequest(0x33, 0, {});
    // The adapter must keep the incomplete bytes between calls; the second call supplies just the
    // rest.
    EXPECT_TRUE(rig.Adapter->Feed(req.left(3), 0).isEmpty());
    EXPECT_EQ(ParseFourWayAnswer(rig.Adapter->Feed(req.mid(3), 0)).Frame.Cmd, 0x33);
}

TEST(FourWayAdapter, PowerUpWaitAnswersLaterOrGivesUpOnAByte)
{
    TFourWayAdapterConfig config;
    config.Name = "TVBif";
    config.PowerUpDelayMs = 1000;
    TRig rig(1, config);
    // The request at 100 falls due at 100 + 1000 = 1100, so 500 ms remain at 600, and Poll(1099)
    // is still one millisecond early. PendingMs gives -1 when nothing waits.
    EXPECT_TRUE(rig.Adapter->Feed(BuildFourWayRequest(0x37, 0, Byte(0)), 100).isEmpty());
    EXPECT_EQ(rig.Adapter->PendingMs(600), 500);
    EXPECT_TRUE(rig.Adapter->Poll(1099).isEmpty());
    const auto late = ParseFourWayAnswer(rig.Adapter->Poll(1100));
    EXPECT_EQ(late.Frame.Ack, 0);
    EXPECT_EQ(late.Frame.Payload.size(), 4);
    EXPECT_EQ(rig.Adapter->PendingMs(1200), -1);

    EXPECT_TRUE(rig.Adapter->Feed(BuildFourWayRequest(0x37, 0, Byte(0)), 2000).isEmpty());
    // This wait would last until 3000. A byte arriving at 2100 ends it early, and the answer still
    // carries command 0x37, now with code 15.
    const auto cancelled = ParseFourWayAnswer(rig.Adapter->Feed(Byte(0xFF), 2100));
    EXPECT_EQ(cancelled.Frame.Cmd, 0x37);
    EXPECT_EQ(cancelled.Frame.Ack, 15);
}

} // namespace
