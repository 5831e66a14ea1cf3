// Our declarations of the host interface against the host's published binary
// layout (PublishedLayout.h). Every row of that table is checked twice:
//   - at compile time, when PELLUX_LAYOUT_STATIC_CHECKS is on (the default),
//     by a static_assert whose message names the record, member and value, so
//     that a member that moves or changes size fails the build;
//   - at run time, by one test that lists every fact our declarations break,
//     so that one run shows them all while the static checks are off.
// A member missing from the declarations fails the build with the static
// checks on; with them off the run-time test reports it as not declared. A
// missing record or suite type fails the build either way.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "HostEffect.h"
#include "HostSuites.h"

#ifndef PELLUX_LAYOUT_STATIC_CHECKS
#define PELLUX_LAYOUT_STATIC_CHECKS 1
#endif

namespace {

// One published fact and what our declarations give for it.
struct Fact {
    std::string subject;                  // e.g. "PF_InData::utils offset"
    std::string published;                // the published value
    std::optional<std::string> declared;  // empty: the member is not declared
    bool required = true;                 // false: checked only when declared
};

constexpr std::size_t kSlotBytes = 8;

std::string hex(unsigned long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", value);
    return text;
}

// A generic lambda that takes a pointer to a record and returns the address of
// `member` (which may be nested, a.b) in it. It can be called only with a
// record that declares the member, which is how a missing member is detected
// without failing the build.
#define PELLUX_MEMBER_PROBE(member) \
    [](auto* record) -> decltype(&record->member) { return &record->member; }

// Adds the offset and size of the member that `probe` reaches in a Record, or
// a "not declared" fact when Record has no such member.
template <class Record, class Probe>
void addMember(std::vector<Fact>& facts, const char* record, const char* member, std::size_t offset,
               std::size_t size, bool required, Probe probe) {
    const std::string subject = std::string(record) + "::" + member;
    if constexpr (std::is_invocable_v<Probe, Record*>) {
        Record instance{};
        const auto* address = reinterpret_cast<const unsigned char*>(probe(&instance));
        const auto declaredOffset = address - reinterpret_cast<const unsigned char*>(&instance);
        facts.push_back({subject + " offset", std::to_string(offset),
                         std::to_string(declaredOffset), required});
        facts.push_back({subject + " size", std::to_string(size),
                         std::to_string(sizeof(*probe(&instance))), required});
    } else {
        facts.push_back({subject, "declared", std::nullopt, required});
    }
}

// The row macros of PublishedLayout.h. PELLUX_STATIC_CHECK drops its
// condition unread when the static checks are off, so that the run-time test
// still builds when declarations are missing members.
#if PELLUX_LAYOUT_STATIC_CHECKS
#define PELLUX_STATIC_CHECK(condition, message) static_assert(condition, message)
#else
#define PELLUX_STATIC_CHECK(condition, message) static_assert(true, "")
#endif

#define LAYOUT_RECORD(Type, size, alignment)                                              \
    PELLUX_STATIC_CHECK(sizeof(Type) == (size), #Type " size " #size);                    \
    PELLUX_STATIC_CHECK(alignof(Type) == (alignment), #Type " alignment " #alignment);    \
    facts.push_back({#Type " size", std::to_string(size), std::to_string(sizeof(Type))}); \
    facts.push_back({#Type " alignment", std::to_string(alignment), std::to_string(alignof(Type))})

#define LAYOUT_FIELD(Type, member, offset, size)                                                \
    PELLUX_STATIC_CHECK(offsetof(Type, member) == (offset), #Type "::" #member " at " #offset); \
    PELLUX_STATIC_CHECK(sizeof(std::declval<Type&>().member) == (size),                         \
                        #Type "::" #member " size " #size);                                     \
    addMember<Type>(facts, #Type, #member, (offset), (size), true, PELLUX_MEMBER_PROBE(member))

#define LAYOUT_FIELD_IF_DECLARED(Type, member, offset, size) \
    addMember<Type>(facts, #Type, #member, (offset), (size), false, PELLUX_MEMBER_PROBE(member))

#define LAYOUT_SAME_TYPE(Type, OtherName)                                            \
    PELLUX_STATIC_CHECK((std::is_same_v<Type, OtherName>), #OtherName " is " #Type); \
    facts.push_back({#OtherName " type", #Type,                                      \
                     std::is_same_v<Type, OtherName> ? #Type : "a type other than " #Type})

#define LAYOUT_SUITE(Type, nameMacro, name, versionMacro, version, slotCount)                \
    PELLUX_STATIC_CHECK(std::string_view(nameMacro) == (name), #nameMacro " is " #name);     \
    PELLUX_STATIC_CHECK((versionMacro) == (version), #versionMacro " is " #version);         \
    PELLUX_STATIC_CHECK(sizeof(Type) == (slotCount)*kSlotBytes,                              \
                        #Type " has " #slotCount " slots");                                  \
    facts.push_back({#nameMacro, name, nameMacro});                                          \
    facts.push_back({#versionMacro, std::to_string(version), std::to_string(versionMacro)}); \
    facts.push_back(                                                                         \
        {#Type " size", std::to_string((slotCount)*kSlotBytes), std::to_string(sizeof(Type))})

#define LAYOUT_SLOT(Type, function, slot)                                         \
    PELLUX_STATIC_CHECK(offsetof(Type, function) == (slot)*kSlotBytes,            \
                        #Type "::" #function " in slot " #slot);                  \
    PELLUX_STATIC_CHECK(sizeof(std::declval<Type&>().function) == kSlotBytes,     \
                        #Type "::" #function " is one slot");                     \
    addMember<Type>(facts, #Type, #function, (slot)*kSlotBytes, kSlotBytes, true, \
                    PELLUX_MEMBER_PROBE(function))

#define LAYOUT_CONSTANT(expression, value)                                                   \
    PELLUX_STATIC_CHECK(static_cast<long long>(expression) == static_cast<long long>(value), \
                        #expression " is " #value);                                          \
    facts.push_back({#expression, hex(static_cast<unsigned long long>(value)),               \
                     hex(static_cast<unsigned long long>(expression))})

std::vector<Fact> publishedFacts() {
    std::vector<Fact> facts;
#include "PublishedLayout.h"
    return facts;
}

// Lists every fact that a set of declarations breaks, one line each.
std::vector<std::string> brokenFacts(const std::vector<Fact>& facts) {
    std::vector<std::string> broken;
    for (const Fact& fact : facts) {
        if (!fact.declared) {
            if (fact.required) broken.push_back(fact.subject + ": not declared");
        } else if (*fact.declared != fact.published) {
            broken.push_back(fact.subject + ": published " + fact.published + ", declared " +
                             *fact.declared);
        }
    }
    return broken;
}

TEST(PublishedLayout, OurDeclarationsMatchEveryFact) {
    for (const std::string& broken : brokenFacts(publishedFacts())) ADD_FAILURE() << broken;
}

// The checks themselves, on a record whose layout follows from the natural
// alignment of its members: a 4-byte integer at 0, a pointer at 8, three
// bytes at 16.
struct CheckedRecord {
    A_long first;
    void* second;
    A_char third[3];
};

TEST(PublishedLayout, ChecksReportMovedResizedAndMissingMembers) {
    std::vector<Fact> facts;
    LAYOUT_FIELD_IF_DECLARED(CheckedRecord, first, 0, 4);   // matches
    LAYOUT_FIELD_IF_DECLARED(CheckedRecord, second, 4, 8);  // published elsewhere
    LAYOUT_FIELD_IF_DECLARED(CheckedRecord, third, 16, 4);  // published larger
    LAYOUT_FIELD_IF_DECLARED(CheckedRecord, fourth, 0, 4);  // optional and missing
    addMember<CheckedRecord>(facts, "CheckedRecord", "fifth", 20, 4, true,
                             PELLUX_MEMBER_PROBE(fifth));  // required and missing

    const std::vector<std::string> expected = {
        "CheckedRecord::second offset: published 4, declared 8",
        "CheckedRecord::third size: published 4, declared 3",
        "CheckedRecord::fifth: not declared",
    };
    EXPECT_EQ(brokenFacts(facts), expected);
}

}  // namespace
