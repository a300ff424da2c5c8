#pragma once
// The pictures of "plot": a chart drawn as its graph window draws it, into the bytes of a PNG,
// PDF or SVG file, so the caller can put them in place whole or send them to stdout.
#include <QByteArray>
#include <QString>
#include <optional>

class QCustomPlot;
class QImage;

namespace cli {

enum class PictureFormat { Png, Pdf, Svg };
// "png", "pdf", "svg" (any case), or a file name's extension.
std::optional<PictureFormat> pictureFormat(const QString& nameOrExtension);

// 96 dots per inch, as QCustomPlot::savePng marks its pictures.
constexpr int PngDotsPerMeter = int(96 / 0.0254);
// The image as a PNG file's bytes, quickly (see Pictures.cpp); empty for a null image.
QByteArray pngBytes(const QImage& image);

// Empty when the picture could not be made.
QByteArray drawPicture(QCustomPlot& plot, PictureFormat format, int width, int height);

} // namespace cli
