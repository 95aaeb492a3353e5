; SPDX-License-Identifier: GPL-2.0-or-later
; Tolvane Test: a small NES program for testing the door and showing it off.
;
; NROM-128 (mapper 0): 16 KiB of program at $C000, 8 KiB of tiles, and the iNES
; battery flag, so the cartridge has 8 KiB of battery-backed RAM at $6000.
;
; Picture (256x240, NES pixels): a black background and eight blocks of 48x48,
; one per button of the first joypad, in two rows of four. A block is grey while
; its button is up and lights in its own colour while the button is held:
;
;   row y 64..111:   Up (red)        Down (green)   Left (blue)    Right (yellow)
;   row y 144..191:  Select (purple) Start (cyan)   B (orange)     A (white)
;   columns x:       8..55           72..119        136..183       200..247
;
; The second joypad has a small block of 16x16 under each of those, centred 8
; pixels below it (x 24, 88, 152, 216; y 120 and 200), grey while its button is
; up and lit in the same button's colour while held. They are sprites: the
; background's four palettes have room for only one pad's eight blocks, and four
; blocks of 16 side by side are the eight sprites a line can show.
;
; tests/support/testrom_layout.h gives the same rectangles and the colours as a
; core renders them; keep the two in step.
;
; Sound: both pulse channels in unison, 50% duty, constant volume 15, timer
; period 253, so 1789773 / (16 * 254) = 440.4 Hz on an NTSC console, from
; power-on for ever; an octave higher (period 126, 880.8 Hz) in every frame that
; finds the first joypad's A held, so that a press is heard as well as seen.
;
; Battery RAM: $6000..$6003 hold a little-endian 32-bit count of frames, raised
; by one in every vertical blank. It is never cleared, so it goes on from whatever
; the battery RAM held when the game started.

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
PPUSCROLL = $2005
PPUADDR   = $2006
PPUDATA   = $2007
OAMADDR   = $2003
JOYPAD1   = $4016
JOYPAD2   = $4017           ; when read; a write there goes to APUFRAME
OAMDMA    = $4014
APUSTATUS = $4015
APUFRAME  = $4017

BLOCK_SIZE = 48
ROW_TOP    = 64
ROW_BOTTOM = 144
COL_1      = 8
COL_2      = 72
COL_3      = 136
COL_4      = 200
PAD2_SIZE  = 16
PAD2_LEFT  = (BLOCK_SIZE - PAD2_SIZE) / 2   ; from its first-pad block's left edge
PAD2_BELOW = BLOCK_SIZE + 8                 ; from its first-pad block's top

BACKGROUND = $0F        ; black
BLOCK_OFF  = $00        ; grey
PULSE_TIMER = 253
PULSE_TIMER_A = 126     ; (253 + 1) / 2 - 1: the octave above

; The screen is built while assembling: each nametable cell inside a block holds
; the tile of solid colour 1, 2 or 3, and each 16x16 attribute area that a block
; touches selects that block's palette. Each block owns one background palette
; entry (palette * 4 + colour), which the vertical-blank handler sets to the
; block's colour or to grey.
.macro tile_if_inside cx, cy, bx, by, value
    .if (cx) >= (bx) / 8 .and (cx) < ((bx) + BLOCK_SIZE) / 8 .and (cy) >= (by) / 8 .and (cy) < ((by) + BLOCK_SIZE) / 8
        cell .set value
    .endif
.endmacro

.macro tile_at cx, cy
    cell .set 0
    tile_if_inside cx, cy, COL_1, ROW_TOP, 1
    tile_if_inside cx, cy, COL_2, ROW_TOP, 2
    tile_if_inside cx, cy, COL_3, ROW_TOP, 3
    tile_if_inside cx, cy, COL_4, ROW_TOP, 1
    tile_if_inside cx, cy, COL_1, ROW_BOTTOM, 2
    tile_if_inside cx, cy, COL_2, ROW_BOTTOM, 3
    tile_if_inside cx, cy, COL_3, ROW_BOTTOM, 1
    tile_if_inside cx, cy, COL_4, ROW_BOTTOM, 2
.endmacro

.macro palette_if_touching qx, qy, bx, by, value
    .if (qx) * 16 < (bx) + BLOCK_SIZE .and (qx) * 16 + 16 > (bx) .and (qy) * 16 < (by) + BLOCK_SIZE .and (qy) * 16 + 16 > (by)
        area .set value
    .endif
.endmacro

.macro palette_at qx, qy
    area .set 0
    palette_if_touching qx, qy, COL_4, ROW_TOP, 1
    palette_if_touching qx, qy, COL_1, ROW_BOTTOM, 1
    palette_if_touching qx, qy, COL_2, ROW_BOTTOM, 1
    palette_if_touching qx, qy, COL_3, ROW_BOTTOM, 2
    palette_if_touching qx, qy, COL_4, ROW_BOTTOM, 2
.endmacro

.segment "HEADER"
    .byte "NES", $1A
    .byte 1                     ; 16 KiB of program
    .byte 1                     ; 8 KiB of tiles
    .byte $02                   ; mapper 0, horizontal mirroring, battery
    .byte $00
    .res 8, $00

.segment "ZEROPAGE"
buttons: .res 2                 ; per joypad: A B Select Start Up Down Left Right, bit 7 to 0
source:  .res 2

.segment "BSS"
oam:     .res 256               ; first in RAM at $0200: the sprite copy must start a page
palette: .res 32
.assert <oam = 0, error, "the sprite table must start a page"

.segment "SRAM"
frame_count: .res 4

.segment "CODE"

reset:
    sei
    cld
    ldx #$40
    stx APUFRAME                ; no frame interrupt from the sound unit
    ldx #$FF
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    stx $4010
    bit PPUSTATUS
@wait_first:                    ; the picture unit needs two frames to wake up
    bit PPUSTATUS
    bpl @wait_first
    txa
@clear:
    sta $0000, x
    sta $0100, x
    sta $0200, x
    sta $0300, x
    sta $0400, x
    sta $0500, x
    sta $0600, x
    sta $0700, x
    inx
    bne @clear
@wait_second:
    bit PPUSTATUS
    bpl @wait_second

    lda #$20                    ; nametable 0 with its attributes: 1024 bytes
    sta PPUADDR
    lda #$00
    sta PPUADDR
    lda #<screen
    sta source
    lda #>screen
    sta source + 1
    ldx #4
    ldy #0
@copy:
    lda (source), y
    sta PPUDATA
    iny
    bne @copy
    inc source + 1
    dex
    bne @copy

    ldx #0                      ; every sprite off the screen, then the second pad's
    lda #$FF
@hide:
    sta oam, x
    inx
    bne @hide
@sprite:
    lda pad2_sprites, x
    sta oam, x
    inx
    cpx #pad2_sprites_end - pad2_sprites
    bne @sprite
    jsr send_sprites

    jsr build_palette
    jsr send_palette

    lda #$03                    ; the channels must be on before their lengths are set
    sta APUSTATUS
    ldx #4                      ; pulse 2 (x = 4), then pulse 1 (x = 0)
@pulse:
    lda #$BF                    ; 50% duty, length halted, constant volume 15
    sta $4000, x
    lda #$08                    ; no sweep
    sta $4001, x
    lda #<PULSE_TIMER
    sta $4002, x
    lda #>PULSE_TIMER
    sta $4003, x
    dex
    dex
    dex
    dex
    bpl @pulse

@wait_third:                    ; start showing at the top of a frame
    bit PPUSTATUS
    bpl @wait_third
    lda #$00
    sta PPUSCROLL
    sta PPUSCROLL
    lda #%10000000              ; interrupt at every vertical blank, nametable 0
    sta PPUCTRL
    lda #%00011010              ; background and sprites on, the background's leftmost 8 pixels too
    sta PPUMASK
@idle:
    jmp @idle

nmi:
    pha
    txa
    pha
    tya
    pha
    jsr send_sprites
    jsr send_palette
    lda #$00                    ; the palette address left the scroll elsewhere
    sta PPUSCROLL
    sta PPUSCROLL
    lda #%10000000
    sta PPUCTRL
    jsr read_joypad
    jsr set_tone
    jsr build_palette
    inc frame_count
    bne @counted
    inc frame_count + 1
    bne @counted
    inc frame_count + 2
    bne @counted
    inc frame_count + 3
@counted:
    pla
    tay
    pla
    tax
    pla
irq:
    rti

; One strobe latches both joypads; each then shifts out its buttons, A first.
read_joypad:
    lda #$01
    sta JOYPAD1
    lda #$00
    sta JOYPAD1
    ldx #8
@bit:
    lda JOYPAD1
    lsr a
    rol buttons
    lda JOYPAD2
    lsr a
    rol buttons + 1
    dex
    bne @bit
    rts

; The tone's octave by the first joypad's A (bit 7). Only the timer's low byte
; changes, which leaves the wave's phase alone: no click, no restart.
set_tone:
    ldy #<PULSE_TIMER
    bit buttons
    bpl @set
    ldy #<PULSE_TIMER_A
@set:
    sty $4002
    sty $4006
    rts

; Background everywhere, then each block's entry grey or lit.
build_palette:
    ldx #31
    lda #BACKGROUND
@fill:
    sta palette, x
    dex
    bpl @fill
    ldx #15
@block:
    ldy block_pad, x
    lda buttons, y
    and block_button, x
    beq @up
    lda block_colour, x
    jmp @set
@up:
    lda #BLOCK_OFF
@set:
    ldy block_entry, x
    sta palette, y
    dex
    bpl @block
    rts

send_sprites:
    lda #$00
    sta OAMADDR
    lda #>oam
    sta OAMDMA
    rts

send_palette:
    bit PPUSTATUS
    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
@entry:
    lda palette, x
    sta PPUDATA
    inx
    cpx #32
    bne @entry
    rts

.segment "RODATA"

; Blocks in order Up, Down, Left, Right, Select, Start, B, A, for the first
; joypad (background palette entries) and then the second (sprite palette
; entries, 16 on).
block_pad:    .byte 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1
block_button: .byte $08, $04, $02, $01, $20, $10, $40, $80
              .byte $08, $04, $02, $01, $20, $10, $40, $80
block_entry:  .byte 1, 2, 3, 5, 6, 7, 9, 10
              .byte 17, 18, 19, 21, 22, 23, 25, 26
block_colour: .byte $16, $2A, $12, $28, $14, $2C, $27, $30
              .byte $16, $2A, $12, $28, $14, $2C, $27, $30

; A second-pad block: 2x2 sprites of the solid tile of colour (n mod 3) + 1 in
; sprite palette n / 3, so that block n owns entry 16 + (n / 3) * 4 + (n mod 3) + 1
; as block_entry says. A sprite shows from the line after its Y.
.macro pad2_block n, bx, by
    .repeat PAD2_SIZE / 8, sy
        .repeat PAD2_SIZE / 8, sx
            .byte (by) + PAD2_BELOW + sy * 8 - 1, (n) .mod 3 + 1, (n) / 3, (bx) + PAD2_LEFT + sx * 8
        .endrepeat
    .endrepeat
.endmacro

pad2_sprites:
    pad2_block 0, COL_1, ROW_TOP
    pad2_block 1, COL_2, ROW_TOP
    pad2_block 2, COL_3, ROW_TOP
    pad2_block 3, COL_4, ROW_TOP
    pad2_block 4, COL_1, ROW_BOTTOM
    pad2_block 5, COL_2, ROW_BOTTOM
    pad2_block 6, COL_3, ROW_BOTTOM
    pad2_block 7, COL_4, ROW_BOTTOM
pad2_sprites_end:

screen:
.repeat 30, row
    .repeat 32, column
        tile_at column, row
        .byte cell
    .endrepeat
.endrepeat
; One attribute byte per 32x32 square: its four 16x16 areas, top left in bits 0-1,
; top right 2-3, bottom left 4-5, bottom right 6-7.
.repeat 8, row
    .repeat 8, column
        palette_at column * 2, row * 2
        quad .set area
        palette_at column * 2 + 1, row * 2
        quad .set quad | area << 2
        palette_at column * 2, row * 2 + 1
        quad .set quad | area << 4
        palette_at column * 2 + 1, row * 2 + 1
        .byte quad | area << 6
    .endrepeat
.endrepeat

.segment "VECTORS"
    .addr nmi, reset, irq

.segment "CHARS"
    .res 16, $00                ; tile 0: background
    .res 8, $FF                 ; tile 1: solid colour 1
    .res 8, $00
    .res 8, $00                 ; tile 2: solid colour 2
    .res 8, $FF
    .res 16, $FF                ; tile 3: solid colour 3
