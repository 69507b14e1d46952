// Colours one pixel of the textured quad.
//
// Root constants, four 32-bit unsigned integers:
//   x  mode: 0 the texture holds straight alpha (video frames); 1 it holds premultiplied colour
//      (overlay text, re-drawn pictures), which is turned back into straight alpha for blending
//   y  0 for a normalised or float texture (bound as t0 and sampled); otherwise an
//      unsigned-integer texture, bound as t1 and read texel by texel, whose channels reach 255
//      (1, R8G8B8A8_UINT) or 1023 in colour and 3 in alpha (2, R10G10B10A2_UINT)
//   z  texture width in texels
//   w  texture height in texels
cbuffer PixelConstants : register(b1)
{
    uint4 params;
};

Texture2D<float4> frameTexture : register(t0);
Texture2D<uint4> integerTexture : register(t1);
SamplerState frameSampler : register(s0);

struct PixelInput
{
    float4 position : SV_Position;
    float2 texcoord : TEXCOORD0;
};

float4 main(PixelInput input) : SV_Target
{
    float4 colour;
    if (params.y != 0)
    {
        float2 size = float2(params.z, params.w);
        float2 texel = saturate(input.texcoord) * size;
        texel = max(float2(0.0, 0.0), min(texel, size - float2(1.0, 1.0)));
        uint4 value = integerTexture.Load(int3(int(texel.x), int(texel.y), 0));
        float4 maximum = float4(255.0, 255.0, 255.0, 255.0);
        if (params.y == 2)
        {
            maximum = float4(1023.0, 1023.0, 1023.0, 3.0);
        }
        colour = float4(value) / maximum;
    }
    else
    {
        colour = frameTexture.Sample(frameSampler, input.texcoord);
    }

    if (params.x == 1)
    {
        if (colour.a > 0.0)
        {
            colour.rgb = colour.rgb / colour.a;
        }
    }
    return colour;
}
