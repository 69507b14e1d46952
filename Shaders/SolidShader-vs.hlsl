// Places the solid-colour quad over a rectangle of the target.
//
// Root constants, four 32-bit floats: left, top, width and height of the rectangle, each divided
// by the target's width or height (top left 0, 0).
cbuffer RectConstants : register(b0)
{
    float4 rect;
};

struct VertexInput
{
    float3 position : POSITION;
    float2 texcoord : TEXCOORD0;
};

struct VertexOutput
{
    float4 position : SV_Position;
};

VertexOutput main(VertexInput input)
{
    float2 corner = float2((input.position.x + 1.0) * 0.5, (1.0 - input.position.y) * 0.5);
    float2 target = rect.xy + corner * rect.zw;

    VertexOutput output;
    output.position = float4(target.x * 2.0 - 1.0, 1.0 - target.y * 2.0, input.position.z, 1.0);
    return output;
}
