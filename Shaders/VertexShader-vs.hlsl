// Places the textured quad in its destination rectangle and maps the texture coordinates onto
// the source rectangle. When the two aspect ratios differ the picture is fitted inside the
// destination (letterbox or pillarbox), centred.
//
// Root constants, twelve 32-bit floats:
//   aspects.x    destination aspect (width / height, in target pixels)
//   aspects.y    source aspect (width / height, in display pixels)
//   sourceRect   x, y, width, height of the source, normalised to the texture
//   destRect     x, y, width, height of the destination, normalised to the target (top left 0, 0)
cbuffer QuadConstants : register(b0)
{
    float4 aspects;
    float4 sourceRect;
    float4 destRect;
};

struct VertexInput
{
    float3 position : POSITION;
    float2 texcoord : TEXCOORD0;
};

struct VertexOutput
{
    float4 position : SV_Position;
    float2 texcoord : TEXCOORD0;
};

VertexOutput main(VertexInput input)
{
    float2 size = destRect.zw;
    float2 origin = destRect.xy;
    if (aspects.x > 0.0 && aspects.y > 0.0)
    {
        if (aspects.y > aspects.x)
        {
            size.y = destRect.w * aspects.x / aspects.y;
            origin.y = destRect.y + (destRect.w - size.y) * 0.5;
        }
        else
        {
            size.x = destRect.z * aspects.y / aspects.x;
            origin.x = destRect.x + (destRect.z - size.x) * 0.5;
        }
    }

    // The quad spans -1..1 with y up; the rectangles count from the top left.
    float2 corner = float2((input.position.x + 1.0) * 0.5, (1.0 - input.position.y) * 0.5);
    float2 target = origin + corner * size;

    VertexOutput output;
    output.position = float4(target.x * 2.0 - 1.0, 1.0 - target.y * 2.0, input.position.z, 1.0);
    output.texcoord = sourceRect.xy + input.texcoord * sourceRect.zw;
    return output;
}
