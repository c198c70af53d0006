// One record line of any content and length through applyRecordLine. The line sits in a
// buffer of exactly its size, so a read one past its end is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_check.h"
#include "image/srec.h"

using teldo::fuzz::require;

namespace {

constexpr int kMaxStores = 256;

// Records what a record stores; refuses every byte from `refuseFrom` on.
class BoundedSink final : public teldo::RecordSink {
public:
    explicit BoundedSink(int refuseFrom) : refuseFrom_(refuseFrom) {}
    bool store(uint32_t address, uint8_t value) override {
        require(count_ < kMaxStores, "a record stores more bytes than a count byte allows");
        require(refused_ == false, "a byte was stored after the sink refused one");
        if (count_ > 0) require(address == addresses_[count_ - 1] + 1, "addresses not consecutive");
        if (count_ >= refuseFrom_) {
            refused_ = true;
            return false;
        }
        addresses_[count_] = address;
        values_[count_] = value;
        ++count_;
        return true;
    }
    int count() const { return count_; }
    bool refused() const { return refused_; }
    bool sameAs(const BoundedSink& other) const {
        return count_ == other.count_ &&
               std::memcmp(addresses_, other.addresses_, sizeof(uint32_t) * count_) == 0 &&
               std::memcmp(values_, other.values_, static_cast<std::size_t>(count_)) == 0;
    }
private:
    int refuseFrom_;
    int count_ = 0;
    bool refused_ = false;
    uint32_t addresses_[kMaxStores] = {};
    uint8_t values_[kMaxStores] = {};
};

std::unique_ptr<char[]> exactCopy(const char* text, std::size_t length) {
    std::unique_ptr<char[]> copy(new char[length + 1]);
    std::memcpy(copy.get(), text, length);
    copy[length] = '\0';
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // First byte: after how many bytes the sink refuses (255: never).
    const int refuseFrom = data[0] == 0xFF ? kMaxStores : data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = strnlen(text, size - 1);

    std::unique_ptr<char[]> line = exactCopy(text, length);
    BoundedSink sink(refuseFrom);
    teldo::RecordPass pass;
    const teldo::RecordOutcome outcome = teldo::applyRecordLine(line.get(), sink, pass);

    const std::size_t squeezed = std::strlen(line.get());
    require(squeezed <= length, "the edited line grew");
    require(std::strpbrk(line.get(), " \r\n") == nullptr, "a blank, CR or LF survived");
    require(pass.ended == (outcome == teldo::RecordOutcome::End), "ended without End, or End not ended");
    if (outcome == teldo::RecordOutcome::End) {
        require(line[0] == 'S' && line[1] == '9', "End without S9");
    }
    if (outcome == teldo::RecordOutcome::Continue) {
        require(line[0] == 'S' && (line[1] == '0' || line[1] == '1' || line[1] == '5' || line[1] == '6'),
                "Continue without S0, S1, S5 or S6");
    }
    if (sink.refused()) require(outcome == teldo::RecordOutcome::Bad, "a refused byte is not bad");
    if (line[0] == 'S' && line[1] != '1') require(sink.count() == 0, "a non-S1 record stored");

    // The edited line is free of fillers: applying it again must give the same result.
    std::unique_ptr<char[]> again = exactCopy(line.get(), squeezed);
    BoundedSink second(refuseFrom);
    teldo::RecordPass secondPass;
    require(teldo::applyRecordLine(again.get(), second, secondPass) == outcome, "outcome not stable");
    require(second.sameAs(sink), "stored bytes not stable");
    return 0;
}
