// Every operation of the exported model classes is declared not to throw, so that memory
// exhaustion inside a container can never carry an exception across the library.

#include <type_traits>
#include <utility>

#include "model/VIxError.h"
#include "model/VIxIEncodable.h"
#include "model/VIxIndex.h"
#include "model/VIxIndexSet.h"
#include "model/VIxSegment.h"

// The noexcept operator looks only at declarations and evaluates nothing, so declval can stand for
// an object that is never built. A function that loses its noexcept stops this file from
// compiling; no test has to run.
static_assert(noexcept(std::declval<const VIxIEncodable&>().Encode()));
static_assert(noexcept(std::declval<VIxIEncodable&>().Decode(std::declval<const Chaine&>())));

static_assert(std::is_nothrow_default_constructible_v<VIxSegment>);
static_assert(std::is_nothrow_copy_constructible_v<VIxSegment>);
static_assert(std::is_nothrow_copy_assignable_v<VIxSegment>);
// The first argument is already a Chaine. Naming a character pointer here would add the conversion
// to Chaine to the check, and the result would no longer speak for this constructor alone.
static_assert(
    std::is_nothrow_constructible_v<VIxSegment, const Chaine&, unsigned short, unsigned short, bool, bool>);
static_assert(noexcept(std::declval<const VIxSegment&>().Encode()));
static_assert(noexcept(std::declval<VIxSegment&>().Decode(std::declval<const Chaine&>())));
static_assert(noexcept(std::declval<const VIxSegment&>().IsStrongerThan(std::declval<const VIxSegment&>())));

static_assert(std::is_nothrow_copy_constructible_v<VIxIndex>);
static_assert(std::is_nothrow_copy_assignable_v<VIxIndex>);
// An exception that tries to leave a noexcept function ends in std::terminate, so callers of Add
// need no handler for one.
static_assert(noexcept(std::declval<VIxIndex&>().Add(std::declval<const VIxSegment&>())));
// Each overload carries its own exception specification, so the assertion for a single segment
// says nothing about this one.
static_assert(noexcept(std::declval<VIxIndex&>().Add(std::declval<const PTableau<VIxSegment>&>())));
static_assert(noexcept(std::declval<const VIxIndex&>().GetSegmentsNotIn(std::declval<const VIxIndex&>())));
// The argument type selects the overload that takes a list of segments; the line above covers the
// one that takes an index.
static_assert(
    noexcept(std::declval<const VIxIndex&>().GetSegmentsNotIn(std::declval<const PTableau<VIxSegment>&>())));
static_assert(noexcept(std::declval<const VIxIndex&>().Encode()));
static_assert(noexcept(std::declval<VIxIndex&>().Decode(std::declval<const Chaine&>())));

static_assert(std::is_nothrow_copy_constructible_v<VIxIndexSet>);
static_assert(std::is_nothrow_copy_assignable_v<VIxIndexSet>);
static_assert(noexcept(std::declval<VIxIndexSet&>().Add(std::declval<const VIxIndex&>())));
static_assert(noexcept(std::declval<const VIxIndexSet&>().GetStrongerThan(std::declval<const VIxIndex&>())));
static_assert(noexcept(std::declval<const VIxIndexSet&>().GetMissingIndexesIn(std::declval<const VIxIndexSet&>())));
static_assert(noexcept(std::declval<const VIxIndexSet&>().GetExtraIndexesIn(std::declval<const VIxIndexSet&>())));
// The braces make the argument exactly a short, so overload resolution needs no narrowing from
// int. Nothing is called, so no set is changed.
static_assert(noexcept(std::declval<VIxIndexSet&>().SetMandatory(short{1})));
static_assert(noexcept(std::declval<VIxIndexSet&>().SetMandatoryFrom(std::declval<const VIxIndexSet&>())));
static_assert(noexcept(std::declval<VIxIndexSet&>().AffectKeyNumbersFrom(std::declval<const VIxIndexSet&>())));
static_assert(noexcept(std::declval<VIxIndexSet&>().Drop(std::declval<const VIxIndex&>())));

// A thrown or returned error is copied, so its copy must not fail either.
static_assert(std::is_nothrow_copy_constructible_v<VIxError>);
static_assert(noexcept(std::declval<const VIxError&>().Msg()));
