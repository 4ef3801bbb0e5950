#pragma once

// The filmic tone curve of the post effects: a toe below the pivot and a shoulder above it, each a rational
// segment (numA x + numB) / (denA x + denB). The curve takes the black point to 0, the pivot to l and the white
// point to 1, and the two pieces meet at the pivot.
struct ToneCurveInput {
    float mWhitePoint = 1.0f;
    float mBlackPoint = 0.0f;
    float mPivot = 0.5f;
    float mShoulderIntensity = 0.0f;
    float mToeIntensity = 0.0f;
};

struct ToneCurve {
    struct Segment {
        float mNumA = 0.0f;
        float mNumB = 0.0f;
        float mDenA = 0.0f;
        float mDenB = 1.0f;
    };

    static void Build(ToneCurve& curve, const ToneCurveInput& input);
    // The toe below the pivot, else the shoulder.
    static float Evaluate(float x, const ToneCurve& curve);

    Segment mToe;
    Segment mShoulder;
    float mPivot = 0.0f;
};
