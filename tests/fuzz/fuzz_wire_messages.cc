// Fuzzes every wire message class of tests/client/wire/all_messages.h:
// - the input, as received bytes, is wrapped in every class and read through every getter,
//   record accessor, record printer, ToString, the cursor and its extracts, and a clone;
// - the input, as a script of writes, builds one class (chosen by the first byte) through its
//   setters and appends; the result must stay an exact frame that reads back what was written.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "client/wire/framing.h"
#include "tests/client/wire/all_messages.h"
#include "tests/client/wire/wire_reflect.h"

namespace {

namespace wire = zor::vob::wire;
using zor_test::AllWireMessages;
using zor_test::ForEachMessage;

// Folds read values into a sink the optimiser cannot drop.
volatile uint64_t g_sink;

template <class V>
void Use(const V& v) {
    if constexpr (std::is_same_v<V, std::string_view>) {
        g_sink = g_sink + v.size() + (v.empty() ? 0 : static_cast<unsigned char>(v.back()));
    } else {
        g_sink = g_sink + static_cast<uint64_t>(v);
    }
}

constexpr uint32_t kMaxIndex = 6;  // record indexes tried per group, past the count included

template <class M, size_t K, size_t F>
void ReadNested(M& m, uint32_t i) {
    using R2 =
        typename wire::KindAt<typename wire::KindAt<typename M::Layout, K>::Record, F>::Record;
    for (uint32_t j = 0; j < kMaxIndex; ++j) {
        wire::ForEachIndex<R2::kCount>(
            [&](auto f2) { Use(m.template Get2<K, F, decltype(f2)::value>(i, j)); });
        Use(std::string_view(m.template RecordText2<K, F>(i, j)));
    }
}

template <class M, size_t K>
void ReadRecords(M& m) {
    using R = typename wire::KindAt<typename M::Layout, K>::Record;
    for (uint32_t i = 0; i < kMaxIndex; ++i) {
        wire::ForEachIndex<R::kCount>([&](auto f) {
            constexpr size_t F = decltype(f)::value;
            Use(m.template Get1<K, F>(i));
            if constexpr (wire::KindAt<R, F>::kRecords) ReadNested<M, K, F>(m, i);
        });
        Use(std::string_view(m.template RecordText1<K>(i)));
    }
    Use(m.template Get1<K, 0>(UINT32_MAX));
    // Records present never exceed the count word, however hostile it is.
    uint32_t present = m.template PresentRecordCount<K>();
    if (present > m.template Get<K>()) __builtin_trap();
    Use(present);
}

template <class M>
void ReadEverything(M& m) {
    using L = typename M::Layout;
    Use(m.MsgType());
    Use(m.MsgVersion());
    Use(m.GetReserved1());
    Use(m.GetReserved2());
    Use(m.GetBodySize());
    wire::ForEachIndex<L::kCount>([&](auto k) {
        constexpr size_t K = decltype(k)::value;
        Use(m.template Get<K>());
        if constexpr (wire::KindAt<L, K>::kRecords) ReadRecords<M, K>(m);
    });
    Use(std::string_view(m.ToString()));
    if constexpr (M::kHasGroups) {
        Use(m.CursorBegin());
        for (int steps = 0; steps < 32; ++steps) {
            std::string_view one = m.ExtractCurrentRecord();
            Use(one);
            if (!one.empty() && one.data() != m.Data()) {
                M reduced(one.data(), static_cast<uint32_t>(one.size()));
                Use(std::string_view(reduced.ToString()));
            }
            if (!m.CursorNext()) break;
        }
    }
}

template <class M>
void ReadAsReceived(const char* data, size_t size) {
    M m(data, static_cast<uint32_t>(size));
    ReadEverything(m);
    M copy(m);
    if (copy.Data() != m.Data()) __builtin_trap();  // a copy of a wrapper shares the bytes
    // Setters on a wrapper write nothing.
    wire::ForEachIndex<M::Layout::kCount>([&](auto k) {
        constexpr size_t K = decltype(k)::value;
        using FK = wire::KindAt<typename M::Layout, K>;
        if constexpr (FK::kText) {
            copy.template WriteText<K>("x", 1);
        } else if constexpr (FK::kRecords) {
            copy.template AppendRecord<K>();
        } else {
            copy.template WriteValue<K>(typename FK::Value{});
        }
    });
    if (copy.Size() != size) __builtin_trap();
}

// Reads script bytes; runs dry as zeros.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return pos_ >= size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint64_t Number() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | Byte();
        return v;
    }
    // A text of a scripted length taken from the script itself; now and then an over-long one.
    std::string_view Text(std::string& storage) {
        uint8_t n = Byte();
        if (n == 255) {
            storage.assign(100001, 'L');
            return storage;
        }
        size_t take = std::min<size_t>(n, size_ - std::min(pos_, size_));
        std::string_view t(reinterpret_cast<const char*>(data_ + pos_), take);
        pos_ += take;
        return t;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

template <class R, class Fn>
void WithField(uint8_t pick, Fn&& fn) {
    size_t want = pick % R::kCount;
    wire::ForEachIndex<R::kCount>([&](auto k) {
        if (decltype(k)::value == want) fn(k);
    });
}

template <class M>
void BuildFromScript(Script& s) {
    using L = typename M::Layout;
    M m;
    std::string storage;
    for (int ops = 0; ops < 64 && !s.Done(); ++ops) {
        uint8_t op = s.Byte();
        uint32_t i = s.Byte() % 4;
        uint32_t j = s.Byte() % 4;
        WithField<L>(s.Byte(), [&](auto k) {
            constexpr size_t K = decltype(k)::value;
            using FK = wire::KindAt<L, K>;
            if constexpr (FK::kRecords) {
                using R = typename FK::Record;
                if (op % 3 == 0) {
                    m.template AppendRecord<K>();
                    return;
                }
                WithField<R>(s.Byte(), [&](auto f) {
                    constexpr size_t F = decltype(f)::value;
                    using RK = wire::KindAt<R, F>;
                    if constexpr (RK::kRecords) {
                        using R2 = typename RK::Record;
                        if (op % 3 == 1) {
                            m.template AppendRecord2<K, F>(i);
                            return;
                        }
                        WithField<R2>(s.Byte(), [&](auto f2) {
                            constexpr size_t F2 = decltype(f2)::value;
                            using NK = wire::KindAt<R2, F2>;
                            if constexpr (NK::kText) {
                                std::string_view t = s.Text(storage);
                                m.template WriteText2<K, F, F2>(i, j, t.data(),
                                                                static_cast<uint32_t>(t.size()));
                            } else if constexpr (!NK::kRecords) {
                                m.template WriteValue2<K, F, F2>(
                                    i, j, static_cast<typename NK::Value>(s.Number()));
                            }
                        });
                    } else if constexpr (RK::kText) {
                        std::string_view t = s.Text(storage);
                        m.template WriteText1<K, F>(i, t.data(), static_cast<uint32_t>(t.size()));
                    } else {
                        m.template WriteValue1<K, F>(i,
                                                     static_cast<typename RK::Value>(s.Number()));
                    }
                });
            } else if constexpr (FK::kText) {
                std::string_view t = s.Text(storage);
                m.template WriteText<K>(t.data(), static_cast<uint32_t>(t.size()));
                std::string_view back = m.template Get<K>();
                size_t n = std::min<size_t>(t.size(), FK::kFixed ? 0 : zor::vob::kMaxStringLength);
                if (!FK::kFixed && back.size() != n) __builtin_trap();
            } else {
                auto v = static_cast<typename FK::Value>(s.Number());
                m.template WriteValue<K>(v);
                if (!(m.template Get<K>() == v)) __builtin_trap();
            }
        });
        if (!zor_test::IsExactFrame(m)) __builtin_trap();
    }
    ReadEverything(m);
    // A wrap of the built bytes reads the same text, and a deep copy owns an exact copy.
    M wrapped(m.Data(), m.Size());
    if (std::string_view(wrapped.ToString()) != std::string_view(m.ToString())) __builtin_trap();
    M copy(m);
    if (copy.Capacity() != copy.Size() || std::memcmp(copy.Data(), m.Data(), m.Size()) != 0) {
        __builtin_trap();
    }
}

template <class... M>
constexpr size_t CountOf(zor_test::MessageList<M...>) {
    return sizeof...(M);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    zor::vob::FrameCut cut = zor::vob::CutFrame(bytes, size);
    Use(cut.length);
    ForEachMessage(AllWireMessages{}, [&](auto* tag) {
        ReadAsReceived<std::remove_pointer_t<decltype(tag)>>(bytes, size);
    });
    if (size > 0) {
        size_t pick = data[0] % CountOf(AllWireMessages{});
        size_t index = 0;
        ForEachMessage(AllWireMessages{}, [&](auto* tag) {
            if (index++ == pick) {
                Script script(data + 1, size - 1);
                BuildFromScript<std::remove_pointer_t<decltype(tag)>>(script);
            }
        });
    }
    return 0;
}
