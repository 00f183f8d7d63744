/*
 * Stores the parts of a client feature code as strings, with the enum, the labels and the
 * accessors all generated from one list. A part added to that list gets its index, label and
 * accessor pair together, but the base class must declare the matching virtuals for the overrides
 * to compile.
 */
#pragma once

#include <cstddef>
#include <string>

#include "zor_zovuv_ori/zor_records.h"

// The parts of a client feature code in accessor order, each with the label that precedes it
// in the joined text.
#define ZOR_CLIENT_FEATURE_CODE_PARTS(X) \
    X(Prefix, "")                        \
    X(IIP, ";IIP=")                      \
    X(IPORT, ";IPORT=")                  \
    X(LIP, ";LIP=")                      \
    X(MAC, ";MAC=")                      \
    X(HD, ";HD=")                        \
    X(PCN, ";PCN=")                      \
    X(CPU, ";CPU=")                      \
    X(PI, ";PI=")                        \
    X(VOL, ";VOL=")                      \
    X(Suffix, "@")

namespace zor {
namespace zovuv_ori {

class ClientFeatureCodeImpl final : public ClientFeatureCode {
public:
    // Follows list order: kPrefix is 0, kSuffix is 10 and kPartCount is 11, which sizes both
    // arrays.
    enum Part : size_t {
#define ZOR_PART_INDEX(name, label) k##name,
        ZOR_CLIENT_FEATURE_CODE_PARTS(ZOR_PART_INDEX)
#undef ZOR_PART_INDEX
            kPartCount
    };
    static constexpr const char* kLabels[kPartCount] = {
#define ZOR_PART_LABEL(name, label) label,
        ZOR_CLIENT_FEATURE_CODE_PARTS(ZOR_PART_LABEL)
#undef ZOR_PART_LABEL
    };

// A returned pointer holds until that part is set again or the object goes.
#define ZOR_PART_ACCESSORS(name, label)                                 \
    void Set##name(const char* value) override { Set(k##name, value); } \
    const char* Get##name() const override { return parts_[k##name].c_str(); }
    ZOR_CLIENT_FEATURE_CODE_PARTS(ZOR_PART_ACCESSORS)
#undef ZOR_PART_ACCESSORS

    const std::string& part(Part p) const { return parts_[p]; }

private:
    // Null keeps the earlier value; an empty string clears it.
    void Set(Part p, const char* value) {
        if (value != nullptr) parts_[p] = value;
    }

    std::string parts_[kPartCount];
};

}  // namespace zovuv_ori
}  // namespace zor
