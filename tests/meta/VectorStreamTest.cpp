// Vectors and quaternions stream as their bare floats, with no block or header around them.

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "meta/MetaStreamTestSupport.h"

namespace vectorstreamtest {

using namespace metatest;

class VectorStream : public MetaRegistered {};

TEST_F(VectorStream, AVectorIsTwelveBytesAndAQuaternionSixteen) {
    Vector3 v(1, 2, 3);
    const Bytes vectorFile = WriteObject(&v, TypeDescriptionOf<Vector3>());
    EXPECT_EQ(DefaultSectionOf(vectorFile), (Bytes{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40}));
    Vector3 back(9, 9, 9);
    ASSERT_EQ(ReadObject(vectorFile, &back, TypeDescriptionOf<Vector3>()), eMetaOp_Succeed);
    EXPECT_EQ(back.x, 1.0f);
    EXPECT_EQ(back.y, 2.0f);
    EXPECT_EQ(back.z, 3.0f);

    Quaternion q(0.5f, -1, 2, 1);
    const Bytes quaternionFile = WriteObject(&q, TypeDescriptionOf<Quaternion>());
    EXPECT_EQ(DefaultSectionOf(quaternionFile), LE32(0x3F000000) + LE32(0xBF800000) + LE32(0x40000000) + LE32(0x3F800000));
}

} // namespace vectorstreamtest
