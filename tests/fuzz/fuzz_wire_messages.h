#pragma once

// The fuzz walks over one list of wire message classes:
// - the input, as received bytes, is wrapped in a class and read through every getter,
//   record accessor, record printer, ToString, the cursor and its extracts, and a clone;
// - the input, as a script of writes, builds a class through its setters and appends; the
//   result must stay an exact frame that reads back what was written.
// Each list is instantiated in a source of its own (fuzz_wire_<list>.cc) as a FuzzPart, so the
// parts compile in parallel; fuzz_wire_messages.cc drives them all.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "client/wire/framing.h"
#include "tests/client/wire/message_list.h"
#include "tests/client/wire/wire_reflect.h"

namespace zor_fuzz {

struct FuzzPart {
    size_t count;                                                      // classes in the list
    void (*read)(size_t index, const char* data, size_t size);         // wrap and read in one
    bool (*read_type)(uint32_t msg_type, const char* data, size_t n);  // in the type's class
    void (*build)(size_t index, const uint8_t* script, size_t n);      // build class `index`
};

namespace wire = zor::vob::wire;
using zor_test::ForEachMessage;


namespace wire = zor::vob::wire;
using zor_test::ForEachMessage;

// Folds read values into a sink the optimiser cannot drop.
inline volatile uint64_t g_sink;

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
    uint32_t present = m.template PresentRecordCount2<K, F>(i);
    if (present > m.template Get1<K, F>(i)) __builtin_trap();
    Use(present);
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


template <class List>
void ReadInList(size_t pick, const char* data, size_t size) {
    size_t index = 0;
    ForEachMessage(List{}, [&](auto* tag) {
        if (index++ == pick) ReadAsReceived<std::remove_pointer_t<decltype(tag)>>(data, size);
    });
}

template <class List>
bool ReadByType(uint32_t msg_type, const char* data, size_t size) {
    bool found = false;
    ForEachMessage(List{}, [&](auto* tag) {
        using M = std::remove_pointer_t<decltype(tag)>;
        if (!found && M::kMsgType == msg_type) {
            found = true;
            ReadAsReceived<M>(data, size);
        }
    });
    return found;
}

template <class List>
void BuildInList(size_t pick, const uint8_t* data, size_t size) {
    size_t index = 0;
    ForEachMessage(List{}, [&](auto* tag) {
        if (index++ == pick) {
            Script script(data, size);
            BuildFromScript<std::remove_pointer_t<decltype(tag)>>(script);
        }
    });
}

template <class List>
constexpr FuzzPart MakeFuzzPart() {
    return FuzzPart{zor_test::CountOf(List{}), &ReadInList<List>, &ReadByType<List>,
                    &BuildInList<List>};
}

// One per list, each defined in its own source.
extern const FuzzPart kSessionPart;
extern const FuzzPart kOrderPart;
extern const FuzzPart kTransferPart;
extern const FuzzPart kQueryCashPart;
extern const FuzzPart kQueryMarginPart;
extern const FuzzPart kQueryInfoPart;

}  // namespace zor_fuzz
