/*
 * Checks the generator's output, its seeding and how copies relate to the shared instance. Next()
 * advances a four-word state and answers the new last word, so the whole state, and with it the
 * future sequence, is fixed by x, y, z and w.
 */
#include "GameEngine/core/Random.h"

#include <gtest/gtest.h>

TEST(Random, PublishedSequence) {
    Random r;
    EXPECT_EQ(r.Next(), 3701687786u);
    EXPECT_EQ(r.Next(), 458299110u);
    // Each value is the new w; the other words shift down.
    Random s;
    const uint32_t first = s.Next();
    EXPECT_EQ(s.x, 362436069u);
    EXPECT_EQ(s.y, 521288629u);
    EXPECT_EQ(s.z, 88675123u);
    EXPECT_EQ(s.w, first);
}

TEST(Random, Seeding) {
    struct Case {
        uint32_t a, b, c, d;
        uint32_t x, y, z, w;
    };
    // A zero argument becomes the first word times the word before it: {3, 7, 0, 0} gives 3 * 7 =
    // 21, then 3 * 21 = 63.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {5, 0, 0, 0, 5, 25, 125, 625},
        {1, 2, 3, 4, 1, 2, 3, 4},
        {3, 7, 0, 0, 3, 7, 21, 63},
        {0x10001, 0, 0, 0, 0x10001, 0x20001, 0x30001, 0x40001}, // products wrap at 32 bits
    };
    for (const Case& c : cases) {
        Random r(9, 9, 9, 9);
        r.Seed(c.a, c.b, c.c, c.d);
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
        EXPECT_EQ(r.z, c.z);
        EXPECT_EQ(r.w, c.w);
        const Random constructed(c.a, c.b, c.c, c.d);
        EXPECT_EQ(constructed.w, c.w);
    }
    // The all-zero state stays there.
    Random zero(0, 0, 0, 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(zero.Next(), 0u);
}

TEST(Random, CopiesAndTheSharedGenerator) {
    Random a(1, 2, 3, 4);
    a.Next();
    Random b = a;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.Next(), b.Next());

    Random& shared = Random::Shared();
    EXPECT_EQ(&shared, &Random::Shared());
    Random copy = shared;
    EXPECT_EQ(shared.Next(), copy.Next());
    EXPECT_EQ(shared.Next(), copy.Next());

    // The callers' unit scale is 2^-32.
    EXPECT_EQ(kRandomUnitScale, 0x1p-32f);
    // 4294967040 is 2^32 - 256, the largest float below 2^32; it scales to 1 - 2^-24.
    EXPECT_LT(4294967040.0f * kRandomUnitScale, 1.0f);
}
