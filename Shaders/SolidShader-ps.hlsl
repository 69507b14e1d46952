// Fills with one colour.
//
// Root constants, four 32-bit floats: red, green, blue and alpha, already encoded for the target.
cbuffer ColourConstants : register(b1)
{
    float4 colour;
};

struct PixelInput
{
    float4 position : SV_Position;
};

float4 main(PixelInput input) : SV_Target
{
    return colour;
}
